"""The family of confocal ellipses in double precision: its distances, the algebraic fit of one
curve, the estimate of the starting values, the uncertainty of a fit."""
