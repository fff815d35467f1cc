"use strict";
// The drawing of the run: zoom with the wheel, pan by dragging, back to the
// whole drawing with a double click or the button; the point nearest the
// pointer (within a few pixels) is ringed and described below the drawing.
// Points are found by their coordinates in the data, not by the SVG's
// elements, so that 60,000 of them need no listener each.
(function () {
  const run = JSON.parse(document.getElementById("dati-punti").textContent);
  const svg = document.querySelector("#disegno svg");
  const status = document.getElementById("puntato");
  const [sx, tx, sy, ty] = run.transform; // SVG x = sx X + tx, SVG y = sy Y + ty
  const px = Float64Array.from(run.x, (v) => sx * parseFloat(v) + tx);
  const py = Float64Array.from(run.y, (v) => sy * parseFloat(v) + ty);
  // The curve and number of each point, from the points per curve.
  const curve = new Int32Array(px.length);
  const number = new Int32Array(px.length);
  let i = 0;
  run.npt.forEach((n, k) => {
    for (let j = 1; j <= n; j++, i++) {
      curve[i] = k + 1;
      number[i] = j;
    }
  });
  const base = svg.viewBox.baseVal;
  const home = [base.x, base.y, base.width, base.height];
  let view = home.slice();
  let drag = null;
  const ring = document.createElementNS("http://www.w3.org/2000/svg", "circle");
  ring.setAttribute("fill", "none");
  ring.setAttribute("stroke", "#cc79a7");
  ring.setAttribute("visibility", "hidden");
  svg.appendChild(ring);

  function show() {
    svg.setAttribute("viewBox", view.join(" "));
  }
  function pixel() { // SVG units per screen pixel
    return 1 / svg.getScreenCTM().a;
  }
  function inSvg(ev) {
    const p = svg.createSVGPoint();
    p.x = ev.clientX;
    p.y = ev.clientY;
    return p.matrixTransform(svg.getScreenCTM().inverse());
  }
  function nearest(p) {
    const reach = 8 * pixel();
    let best = -1;
    let bestd = reach * reach;
    for (let i = 0; i < px.length; i++) {
      const dx = px[i] - p.x;
      const dy = py[i] - p.y;
      const d = dx * dx + dy * dy;
      if (d <= bestd) {
        bestd = d;
        best = i;
      }
    }
    return best;
  }
  function describe(i) {
    if (i < 0) {
      ring.setAttribute("visibility", "hidden");
      status.textContent = status.dataset.vuoto;
      return;
    }
    ring.setAttribute("cx", px[i]);
    ring.setAttribute("cy", py[i]);
    ring.setAttribute("r", 6 * pixel());
    ring.setAttribute("stroke-width", 2 * pixel());
    ring.setAttribute("visibility", "visible");
    status.textContent = "curva " + curve[i] + ", punto " + number[i] + ": X " + run.x[i] +
      ", Y " + run.y[i] + ", scarto " + run.scarto[i] + " (" + run.classi[run.classe[i]] + ")";
  }

  svg.addEventListener("wheel", (ev) => {
    ev.preventDefault();
    const p = inSvg(ev);
    const k = ev.deltaY < 0 ? 0.8 : 1.25;
    view = [p.x - (p.x - view[0]) * k, p.y - (p.y - view[1]) * k, view[2] * k, view[3] * k];
    show();
  }, { passive: false });
  svg.addEventListener("pointerdown", (ev) => {
    drag = { x: ev.clientX, y: ev.clientY, view: view.slice(), scale: pixel() };
    svg.setPointerCapture(ev.pointerId);
  });
  svg.addEventListener("pointerup", () => {
    drag = null;
  });
  svg.addEventListener("pointermove", (ev) => {
    if (drag && ev.buttons) {
      view = [drag.view[0] - (ev.clientX - drag.x) * drag.scale, drag.view[1] - (ev.clientY - drag.y) * drag.scale,
        view[2], view[3]];
      show();
      return;
    }
    describe(nearest(inSvg(ev)));
  });
  function whole() {
    view = home.slice();
    show();
  }
  svg.addEventListener("dblclick", whole);
  document.getElementById("vista-intera").addEventListener("click", whole);
  document.body.dataset.pronta = "si";
  performance.mark("pronta");
})();
