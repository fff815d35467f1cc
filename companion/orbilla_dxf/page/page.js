"use strict";
// The drawing of the run: zoom with the wheel, pan by dragging, back to the
// whole drawing with a double click or the button; the pointer's
// coordinates and the point nearest it, ringed, are read out below the
// drawing, in a strip the page keeps in view. Points are found by their
// coordinates in the data, not by the SVG's elements, so that 60,000 of
// them need no listener each. Zoomed in, the figure's own axes would grow
// with it and show the whole drawing's ticks: they give way to ticks of the
// part in view, at the size of the page's text.
(function () {
  const run = JSON.parse(document.getElementById("dati-punti").textContent);
  const svg = document.querySelector("#disegno svg");
  const status = document.getElementById("puntato");
  const where = document.getElementById("coordinate");
  const readout = document.getElementById("lettura");
  const ownAxes = ["matplotlib.axis_1", "matplotlib.axis_2"].map((id) => document.getElementById(id));
  const TEXT = 12; // CSS pixels: the view's ticks, whatever the zoom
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
  const SVG = "http://www.w3.org/2000/svg";
  const ticks = document.createElementNS(SVG, "g");
  ticks.setAttribute("class", "assi-vista");
  svg.appendChild(ticks);

  function show() {
    svg.setAttribute("viewBox", view.join(" "));
    const zoomed = view.some((v, k) => v !== home[k]);
    ownAxes.forEach((g) => g && g.setAttribute("visibility", zoomed ? "hidden" : "visible"));
    viewAxes(zoomed);
  }
  // Drawing coordinates of an SVG point, and back.
  function drawingX(x) {
    return (x - tx) / sx;
  }
  function drawingY(y) {
    return (y - ty) / sy;
  }
  function step(span) { // a round step, 1, 2 or 5 times a power of ten, of about a fifth of span
    const power = Math.pow(10, Math.floor(Math.log10(span / 5)));
    return [5, 2, 1].map((k) => k * power).find((s) => s <= span / 5) || power;
  }
  function written(v, decimals) {
    return Math.abs(v) >= 1e15 ? v.toExponential(6) : v.toFixed(decimals);
  }
  function label(text, x, y, anchor, baseline) {
    const t = document.createElementNS(SVG, "text");
    t.setAttribute("x", x);
    t.setAttribute("y", y);
    t.setAttribute("font-size", TEXT * pixel());
    t.setAttribute("stroke-width", 3 * pixel());
    t.setAttribute("text-anchor", anchor);
    t.setAttribute("dominant-baseline", baseline);
    t.textContent = text;
    ticks.appendChild(t);
  }
  function mark(x1, y1, x2, y2) {
    const l = document.createElementNS(SVG, "line");
    [["x1", x1], ["y1", y1], ["x2", x2], ["y2", y2]].forEach(([k, v]) => l.setAttribute(k, v));
    l.setAttribute("stroke", "#000");
    l.setAttribute("stroke-width", pixel());
    ticks.appendChild(l);
  }
  // Ticks along the bottom and left edges of the part of the drawing in
  // the window (above the readout), in drawing coordinates, with the axes'
  // names; none for the whole drawing, whose own axes show.
  function viewAxes(zoomed) {
    ticks.replaceChildren();
    if (!zoomed) {
      return;
    }
    const r = svg.getBoundingClientRect();
    const left = Math.max(r.left, 0);
    const right = Math.min(r.right, document.documentElement.clientWidth);
    const upper = Math.max(r.top, 0);
    const lower = Math.min(r.bottom, readout.getBoundingClientRect().top);
    if (right <= left || lower <= upper) {
      return;
    }
    const inverse = svg.getScreenCTM().inverse();
    const corner = (x, y) => new DOMPoint(x, y).matrixTransform(inverse);
    const top = corner(left, upper);
    const bottom = corner(right, lower);
    const px = pixel();
    const inset = 4 * px;
    const len = 6 * px;
    const [x0, x1] = [drawingX(top.x), drawingX(bottom.x)].sort((a, b) => a - b);
    const [y0, y1] = [drawingY(top.y), drawingY(bottom.y)].sort((a, b) => a - b);
    for (const [lo, hi, along] of [[x0, x1, "x"], [y0, y1, "y"]]) {
      const d = step(hi - lo);
      const decimals = Math.max(0, -Math.floor(Math.log10(d)));
      for (let k = Math.ceil(lo / d); k * d <= hi; k++) {
        const v = k * d;
        // Clear of the corner where the two rows of values meet.
        if (along === "x") {
          const x = sx * v + tx;
          if (x - top.x > 6 * TEXT * px && bottom.x - x > 4 * TEXT * px) {
            mark(x, bottom.y, x, bottom.y - len);
            label(written(v, decimals), x, bottom.y - len - inset, "middle", "auto");
          }
        } else {
          const y = sy * v + ty;
          if (bottom.y - y > 3 * TEXT * px && y - top.y > 2 * TEXT * px) {
            mark(top.x, y, top.x + len, y);
            label(written(v, decimals), top.x + len + inset, y, "start", "middle");
          }
        }
      }
    }
    label("X (" + run.unita + ")", bottom.x - inset, bottom.y - len - inset - 1.4 * TEXT * px, "end", "auto");
    label("Y (" + run.unita + ")", top.x + inset, top.y + inset, "start", "hanging");
  }
  function pointerAt(p) {
    const decimals = Math.max(0, Math.min(12, Math.ceil(-Math.log10(pixel() / Math.abs(sx)))));
    where.textContent = "puntatore: X " + written(drawingX(p.x), decimals) + ", Y " +
      written(drawingY(p.y), decimals) + " (" + run.unita + ")";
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
    let best = -1;
    let bestd = Infinity;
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
    // The user's own names where the page has them: a list's curve code
    // and point number.
    const curveName = run.curve ? run.curve[curve[i] - 1] : curve[i];
    const pointName = run.nomi && run.nomi[i] !== null ? run.nomi[i] : number[i];
    status.textContent = "curva " + curveName + ", punto " + pointName + ": X " + run.x[i] +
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
    const p = inSvg(ev);
    pointerAt(p);
    describe(nearest(p));
  });
  svg.addEventListener("pointerleave", () => {
    where.textContent = where.dataset.vuoto;
  });
  function whole() {
    view = home.slice();
    show();
  }
  svg.addEventListener("dblclick", whole);
  window.addEventListener("scroll", show, { passive: true });
  window.addEventListener("resize", show);
  document.getElementById("vista-intera").addEventListener("click", whole);
  document.body.dataset.pronta = "si";
  performance.mark("pronta");
})();
