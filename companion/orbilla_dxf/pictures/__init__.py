"""What mostra and adatta draw: the fit picture, the residual plot, the CAD-ready drawing,
extents, picture sizes and the layer colours they share."""
