"""`orbilla-dxf esporta CARTELLA_O_RAPPORTO OUTPUT`: a run's results for
other tools. OUTPUT ending in .json gets the fitted family, per curve its
semi-axes, foci, RMS and class counts, the parameters' standard errors and
correlation, the starting values and the run's warnings; OUTPUT ending in
.csv gets one row per point with its residual and class; OUTPUT ending in
.gpkg or .geojson gets the ellipses, the centre and foci and the points as
GIS layers, with the JSON's values and a coordinate system if given.

Keys are English, values those of the report, not rounded further: the
report's numbers read as doubles in the JSON, the report's texts in the
CSV. The standard errors take the points from the input file the report
names when it is there and holds them, at its own precision. Nothing is
written unless the report is whole and of a run that reached its results.
A run on points prepara scaled for orbilla is exported in the user's units."""
from __future__ import annotations

import argparse
import json
import math
import os
import re
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Any

from ..core.atomic_write import write_atomically
from ..core.console import say
from ..core.fault import Fault
from ..core.input_files import refuse_input_as_output, require_file
from ..core.limits import MAX_RESULT_BYTES
from ..core.orbilla_warnings import print_warning, read_warnings
from ..core.progress import progress
from ..core.staging import settle_run
from .expected_precision import PRECISION_FILE, add_sigma_option, expected_precision, sigma_values

if TYPE_CHECKING:
    import numpy as np

    from ..core.run_warnings import RunWarning
    from ..model.determination import Determination
    from ..model.family import Family
    from ..model.fit_check import FitCheck
    from ..readers.crs import CoordinateSystem
    from ..readers.provenance import Provenance
    from ..readers.report import Report

    # The run's whole list of warnings, from its check and the verification's own.
    Said = Callable[[FitCheck, list[str]], list[RunWarning]]

SUMMARY = "da orbilla.txt a un file JSON, CSV, GeoPackage o GeoJSON per altri programmi"

DESCRIPTION = """I risultati di una corsa di orbilla per altri programmi.

Legge il rapporto orbilla.txt (CARTELLA_O_RAPPORTO: la cartella della corsa o
il rapporto stesso), se c'e' il file dei coefficienti orbilla.coe accanto e,
per gli errori standard, il file d'ingresso che il rapporto nomina, se
contiene ancora i suoi punti.
USCITA che finisce in .json: il file d'ingresso, i punti per curva, lo scarto
quadratico medio, i parametri condivisi (con la rotazione anche in senso
antiorario e in radianti), per curva i semiassi, i fuochi, lo scarto e i punti
per classe, gli errori standard dei parametri con la loro correlazione, i
valori di partenza, la verifica dell'ottimo (con i valori rifiniti dal
companion dove orbilla non e' finito all'ottimo), per curva eccentricita',
area e perimetro con gli errori standard di questi, del semiasse minore e dei
fuochi, con --avvisi gli avvisi di orbilla e, in run_warnings, tutti gli
avvisi della corsa (quelli che adatta ha registrato in avvisi_corsa.json
accanto al rapporto, se c'e'). Con --sigma (la precisione attesa dei punti,
una o una per curva) anche il test globale della varianza al 5 %
(bilaterale); senza, quella che adatta ha scritto in precisione.txt nella
cartella della corsa, se c'e'.
USCITA che finisce in .csv: una riga per punto (curva, numero, X, Y, scarto,
classe e, se prepara ha scritto accanto all'ingresso da dove vengono i punti,
file, layer, handle, codice della curva, numero, riga o vertice del punto),
separata da virgole con il punto decimale, o con --excel da punti e virgola
con la virgola decimale.
USCITA che finisce in .gpkg (GeoPackage) o .geojson: per un GIS, gli strati
ellissi (poligoni), centro_fuochi e punti, con i valori e gli errori standard
del JSON e, con --crs, il sistema di riferimento delle coordinate del disegno.
Un rapporto che non e' di orbilla, tronco o di una corsa non riuscita e'
rifiutato e non viene scritto nulla."""


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    x = subparsers.add_parser("esporta", description=DESCRIPTION, parents=[common], help=SUMMARY)
    x.add_argument("source", metavar="CARTELLA_O_RAPPORTO",
                   help="la cartella della corsa o il suo rapporto orbilla.txt")
    x.add_argument("output", metavar="USCITA", help="il file da scrivere, .json, .csv, .gpkg o .geojson")
    x.add_argument("--excel", action="store_true",
                   help="CSV con punto e virgola e virgola decimale, come lo legge un foglio di calcolo italiano")
    x.add_argument("--avvisi", dest="warnings_path", metavar="FILE",
                   help="JSON, GeoPackage e GeoJSON: il file con cio' che orbilla ha scritto su standard error "
                        "(i suoi avvisi)")
    x.add_argument("--crs", metavar="SISTEMA",
                   help="GeoPackage e GeoJSON: il sistema di riferimento del disegno, EPSG:NNNN (per esempio "
                        "EPSG:3003) o un file che lo contiene in WKT; senza, il file non ne nomina nessuno")
    add_sigma_option(x)


def run(args: argparse.Namespace) -> None:
    sigma = sigma_values(args.sigma)
    output_kind(args.output, excel=args.excel, warnings_path=args.warnings_path, with_crs=args.crs is not None,
                sigma=sigma)
    crs = None
    if args.crs is not None:
        from ..readers.crs import read_crs
        crs = read_crs(args.crs)
    settle_run(args.source)
    say(export(args.source, args.output, excel=args.excel, warnings_path=args.warnings_path, crs=crs, sigma=sigma))


def beside(doc: dict[str, Any], after: str, key: str, value: Any) -> dict[str, Any]:
    """`doc` with `key` right after the key `after`."""
    out: dict[str, Any] = {}
    for k, v in doc.items():
        out[k] = v
        if k == after:
            out[key] = value
    return out


VERSION = 1
REPORT_FILE = "orbilla.txt"
# A list of numbers alone, as json.dumps indents it: one element a line.
NUMBER_LIST = re.compile(r"\[\s+([-+0-9.eE,\s]+?)\s+\]")


def report_path(path: str) -> str:
    """The report: `path` itself, or orbilla.txt in the folder `path`."""
    if os.path.isdir(path):
        path = os.path.join(path, REPORT_FILE)
    require_file(path, limit=MAX_RESULT_BYTES)
    return path


GIS_KINDS = (".gpkg", ".geojson")


def output_kind(output: str, *, excel: bool = False, warnings_path: str | None = None,
                with_crs: bool = False, sigma: Sequence[float] | None = None) -> str:
    kind = os.path.splitext(output)[1].lower()
    if kind not in (".json", ".csv") + GIS_KINDS:
        raise Fault(f"'{output}': il file di uscita deve finire in .json, .csv, .gpkg o .geojson")
    if excel and kind != ".csv":
        raise Fault("--excel vale solo per un file .csv")
    if warnings_path is not None and kind == ".csv":
        raise Fault("--avvisi vale solo per un file .json, .gpkg o .geojson")
    if with_crs and kind not in GIS_KINDS:
        raise Fault("--crs vale solo per un file .gpkg o .geojson")
    if sigma is not None and kind == ".csv":
        raise Fault("--sigma vale solo per un file .json, .gpkg o .geojson")
    return kind


def foci(c: float, cx: float, cy: float, theta: float) -> list[list[float]]:
    """The two foci on the major axis, which the clockwise rotation theta
    (radians) turns from +X towards -Y."""
    dx, dy = c * math.cos(theta), -c * math.sin(theta)
    return [[cx + dx, cy + dy], [cx - dx, cy - dy]]


def error_points(rep: Report, folder: str) -> tuple[list[np.ndarray], str]:
    """The points for the standard errors and where they come from: the
    input file's, when it holds the report's points, else the report's."""
    from ..readers.input_points import input_points
    from ..readers.report import coordinates
    found = input_points(folder, rep)
    if found is not None:
        return found, "input"
    return [coordinates(rows) for rows in rep.points], "report"


def standard_errors(family: Family, pts: list[np.ndarray], source: str, start: dict[str, Any],
                    orbilla_warnings: list[str] | None, *,
                    put_back: bool = False) -> tuple[dict[str, Any], Determination]:
    """The standard errors of `family` on the points `pts` (from `source`),
    the correlation, whether the result is determined and why not, and the
    condition number, as the JSON holds them (null where they mean
    nothing), with the determination; `put_back` when the report shows
    that orbilla put its search back."""
    from ..model.derived_figures import errors_document
    from ..model.determination import determine, given_errors
    from ..model.result_errors import result_errors
    from ..model.uncertainty import named_errors
    with progress("calcolo degli errori standard"):
        found = result_errors(family, pts)
        inc = found.uncertainty
        det = determine(family, start, pts, inc, orbilla_warnings, put_back=put_back)
    errors = given_errors(named_errors(inc), det)
    vc = found.components
    out = {"points_from": source, "degrees_of_freedom": inc.degrees_of_freedom, "well_determined": det.well_determined,
           "reasons": det.reasons, "undetermined": det.undetermined,
           "condition": inc.condition if math.isfinite(inc.condition) else None,
           "standard_errors": errors,
           "derived_errors": errors_document(family, inc, det.undetermined, errors is not None), "correlation": None,
           "noise": {"sigmas": vc.sigmas, "own": vc.own, "pooled": vc.pooled, "one_noise_p_value": found.p_value,
                     "errors_from": "pooled" if found.equal else "sandwich"}}
    if errors is not None and inc.correlation is not None:
        out["correlation"] = [[float(v) for v in row] for row in inc.correlation]
    return out, det


def weighted_document(result: Family, pts: list[np.ndarray]) -> dict[str, Any] | None:
    """The fit weighted by each curve's noise, from the result's values
    (orbilla's, or the companion's polished ones), laid out as the main
    result (null where a fit does not converge)."""
    from ..model.derived_figures import errors_document, figures_document
    from ..model.determination import Determination, given_errors, undetermined
    from ..model.family import fold_half_turn
    from ..model.uncertainty import named_errors
    from ..model.weighted_fit import curve_rms, weighted_fit
    with progress("stima pesata con il rumore di ogni curva"):
        fit = weighted_fit(result, pts)
    if fit is None:
        return None
    fam, unc = fit.family, fit.uncertainty
    theta = fold_half_turn(fam.rotation)
    deg = math.degrees(theta)
    rms = curve_rms(fam, pts)
    listed = undetermined(fam.c, unc.standard_errors, len(fam.a)) if unc.standard_errors is not None else []
    kept = Determination(["undetermined_parameters"] if listed else [], listed, 0.0, 0.0, [])
    errors = given_errors(named_errors(unc), kept)
    # In units of the largest curve's RMS: squared, RMS values of 1e155 would overflow.
    big = max(rms, default=0.0) or 1.0
    total = sum((r / big) ** 2 * len(p) for r, p in zip(rms, pts)) / max(sum(len(p) for p in pts), 1)
    return {"equal_noise": fit.equal, "rounds": fit.rounds, "settled": fit.settled, "rms": big * math.sqrt(total),
            "shared": {"c": fam.c, "cx": fam.cx, "cy": fam.cy, "rotation_deg_cw": deg, "rotation_deg_ccw": -deg,
                       "rotation_rad": theta},
            "curves": [{"a": abs(a), "b": fam.semi_minor(k), "foci": foci(fam.c, fam.cx, fam.cy, theta),
                        **figures_document(fam, k), "rms": r, "sigma": s}
                       for k, (a, r, s) in enumerate(zip(fam.a, rms, fit.sigmas))],
            "well_determined": unc.well_determined and not listed, "undetermined": listed,
            "standard_errors": errors,
            "derived_errors": errors_document(fam, unc, listed, errors is not None)}


def shared_values(c: float, cx: float, cy: float, rotation_deg_cw: float) -> dict[str, float]:
    return {"c": c, "cx": cx, "cy": cy, "rotation_deg_cw": rotation_deg_cw, "rotation_deg_ccw": -rotation_deg_cw,
            "rotation_rad": math.radians(rotation_deg_cw)}


def polished_values(family: Family, pts: list[np.ndarray], rms: float) -> dict[str, Any]:
    """The companion's polished family as the JSON gives a result: its
    RMS, shared values (the rotation in (-90, 90] degrees) and per curve
    the semi-axes, foci and RMS."""
    from ..model.weighted_fit import curve_rms
    s = shared_values(family.c, family.cx, family.cy, math.degrees(family.rotation))
    curves = [{"a": a, "b": family.semi_minor(k), "foci": foci(family.c, family.cx, family.cy, family.rotation),
               "rms": r} for k, (a, r) in enumerate(zip(family.a, curve_rms(family, pts)))]
    return {"rms": rms, "shared": s, "curves": curves}


def json_document(rep: Report, folder: str, start: dict[str, Any], warnings: list[str],
                  orbilla_warnings: list[str] | None = None, check: FitCheck | None = None, *,
                  said: Said | None = None, sigmas: Sequence[float] | None = None) -> tuple[dict[str, Any], list[str]]:
    """The JSON's content and the lines to warn the user with (the
    verification's): why the result is not determined, for a reason of its
    own. `orbilla_warnings`: the run's warnings when they are known; `check`
    is the run's check, made here when not given; `said` gives the run's
    whole list of warnings from the check and the verification's, by
    default orbilla's, the check's and the verification's; `sigmas`, each
    curve's expected precision, for the test of the variance factor."""
    # Read once: a drawing of 30 x 2000 points takes seconds to parse.
    pts, source = error_points(rep, folder)
    if check is None:
        from ..model.fit_check import check_fit
        check = check_fit(rep.family(), pts)
    from ..model.derived_figures import figures_document
    from ..model.family import fold_half_turn_degrees
    from ..model.verdict import run_verdict
    from ..readers.report import CLASSES
    s = dict(rep.shared, rotation_deg_cw=fold_half_turn_degrees(rep.shared["rotation_deg_cw"]))
    theta = math.radians(s["rotation_deg_cw"])
    curves = []
    for a, b, rms, rows in zip(rep.a, rep.b, rep.curve_rms, rep.points):
        classes = {name: sum(p.class_name == name for p in rows) for name in CLASSES.values()}
        curves.append({"a": a, "b": b, "foci": foci(s["c"], s["cx"], s["cy"], theta), "rms": rms,
                       "classes": classes})
    doc: dict[str, Any] = {"version": VERSION, "input": rep.input_name, "npt": rep.npt, "rms": rep.rms,
                           "shared": shared_values(s["c"], s["cx"], s["cy"], s["rotation_deg_cw"]), "curves": curves}
    with progress("verifica dell'ottimo"):
        found = run_verdict(rep.family(), rep.rms, rep.blocks, start, pts, orbilla_warnings)
    doc["values_from"] = "companion" if found.companion else "orbilla"
    doc["orbilla_run"] = None
    if found.companion and found.polished is not None:
        # The polished values are the result; orbilla's run stands beside them.
        doc["orbilla_run"] = {"rms": doc["rms"], "shared": doc["shared"],
                              "curves": [{"a": c["a"], "b": c["b"]} for c in curves]}
        polished = polished_values(found.polished.family, pts, found.polished.rms)
        doc["rms"], doc["shared"] = polished["rms"], polished["shared"]
        doc["curves"] = [{**p, "classes": c["classes"]} for p, c in zip(polished["curves"], curves)]
        errors, det = standard_errors(found.polished.family, pts, source, start, None)
    else:
        errors, det = standard_errors(rep.family(), pts, source, start, orbilla_warnings,
                                      put_back=found.check.search_end == "put_back")
    doc.update(errors)
    doc["optimum"] = found.document()
    # Suspects or foreign curves left in make the errors those of a
    # contaminated fit.
    doc = beside(doc, "standard_errors", "standard_errors_with_suspects", bool(check.suspects or check.strays))
    result = found.polished.family if found.companion and found.polished is not None else rep.family()
    doc["curves"] = [{**curve, **figures_document(result, k)} for k, curve in enumerate(doc["curves"])]
    doc = beside(doc, "noise", "weighted", weighted_document(result, pts))
    doc = beside(doc, "weighted", "variance_test", None if sigmas is None else variance_document(result, pts, sigmas))
    doc.update(check.document())
    from .export_sources import add_sources, provenance_document
    found_input = run_provenance(rep, folder)
    doc = beside(doc, "input", "provenance", provenance_document(found_input))
    add_sources(doc, found_input)
    # The scale goes with the start offset, not among the starting values.
    doc["start"] = {**{k: v for k, v in start.items() if k != "scale"},
                    "rotation_deg_cw": fold_half_turn_degrees(start["rotation_deg_cw"]), "rms": det.start_rms}
    doc["warnings"] = warnings
    told = list(det.warnings)
    if found.companion:
        told.append("i valori finali di orbilla non sono un ottimo verificato: il risultato dato e' quello "
                    "rifinito dal companion, quello di orbilla e' in orbilla_run")
    from ..core.run_warnings import warnings_document
    listed = said(check, told) if said is not None else known_warnings(orbilla_warnings or [], check, told)
    doc["run_warnings"] = warnings_document(listed)
    return doc, told


def known_warnings(orbilla_warnings: list[str], check: FitCheck, told: list[str],
                   listing: str | None = None) -> list[RunWarning]:
    """The warnings of a run that no record keeps: orbilla's, the check's
    (its suspects listed in `listing`) and the verification's `told`."""
    from ..core.run_warnings import tagged
    from .blunder_lists import SUSPECTS_FILE
    return (tagged("orbilla", orbilla_warnings) + tagged("check", check.warnings(listing or SUSPECTS_FILE))
            + tagged("verification", told))


def run_said(report: str, orbilla_warnings: list[str], listing: str | None = None) -> Said:
    """The run's warnings as adatta recorded them beside `report`, else
    those known from the run itself (the check's suspects in `listing`)."""
    from ..core.run_warnings import read_record
    recorded = read_record(report)

    def said(check: FitCheck, told: list[str]) -> list[RunWarning]:
        return recorded if recorded is not None else known_warnings(orbilla_warnings, check, told, listing)
    return said


def variance_document(result: Family, pts: list[np.ndarray], sigmas: Sequence[float]) -> dict[str, Any]:
    from ..model.variance_test import variance_test
    with progress("test globale della varianza"):
        return variance_test(result, pts, sigmas).document()


def run_provenance(rep: Report, folder: str) -> Provenance | None:
    """The record of where the run's points came from, when its input has one."""
    from ..readers.provenance import read_provenance
    return read_provenance(folder, rep.input_name, rep.npt)


def csv_text(rep: Report, *, excel: bool = False, found: Provenance | None = None) -> str:
    """One row per point; with `excel` semicolons and decimal commas, as a
    spreadsheet set to Italian reads them; with the input's record `found`,
    the columns of where each point came from after the report's."""
    from ..readers.provenance import PROVENANCE_COLUMNS
    from .blunder_lists import csv_field
    sep = ";" if excel else ","
    lines = [sep.join(("curve", "number", "x", "y", "residual", "class")
                      + (PROVENANCE_COLUMNS if found is not None else ()))]
    for k, rows in enumerate(rep.points, start=1):
        for i, p in enumerate(rows):
            numbers: tuple[str, ...] = (p.x, p.y, p.residual)
            if excel:
                numbers = tuple(v.replace(".", ",") for v in numbers)
            source = () if found is None else tuple(csv_field(v) for v in found.row(k - 1, i))
            lines.append(sep.join((str(k), str(p.number)) + numbers + (p.class_name,) + source))
    return "".join(line + "\r\n" for line in lines)


def json_text(doc: dict[str, Any]) -> str:
    """Indented JSON with each list of numbers on one line (a focus, a row
    of the correlation), so that a person reads it too."""
    text = json.dumps(doc, indent=2, allow_nan=False)
    return NUMBER_LIST.sub(lambda m: "[" + " ".join(m.group(1).split()) + "]", text) + "\n"


def check_run(rep: Report, folder: str, output: str, report: str,
              warn: Callable[[str], None]) -> tuple[FitCheck, str | None]:
    """The check of the run, its warnings given to `warn`, and the list of
    suspects written beside OUTPUT (its path, None without suspects)."""
    from ..model.fit_check import check_fit
    from .blunder_lists import SUSPECTS_FILE, listed, points_text
    pts, _ = error_points(rep, folder)
    with progress("ricerca dei punti sospetti"):
        check = check_fit(rep.family(), pts)
    listing = None
    if check.suspects:
        listing = os.path.join(os.path.dirname(output), SUSPECTS_FILE)
        refuse_input_as_output([report, output], listing)
        found = run_provenance(rep, folder)
        write_atomically(listing, points_text([listed(rep, s.curve, s.index, s.statistic, found=found)
                                               for s in check.suspects], sourced=found is not None))
    for w in check.warnings(listing or SUSPECTS_FILE):
        warn(w)
    return check, listing


def export(path: str, output: str, *, excel: bool = False, warnings_path: str | None = None,
           warn: Callable[[str], None] = print_warning, check: FitCheck | None = None,
           said: Said | None = None, crs: CoordinateSystem | None = None,
           sigma: Sequence[float] | None = None) -> str:
    """Writes OUTPUT from the run at `path`, and the list of suspects when
    there are any; returns what was written, for the user, and gives the
    check's and the verification's warnings to `warn`. A caller that checked
    the run gives its `check`, and writes the list and the check's warnings
    itself; `said` makes the JSON's list of the run's warnings (by default
    the record beside the report, else what the run shows). `crs` is the
    coordinate system a GIS file names. `sigma`: the expected precision of
    the points (one, or one per curve) for the JSON; without, the one
    recorded in the run's folder, if any."""
    kind = output_kind(output, excel=excel, warnings_path=warnings_path, with_crs=crs is not None, sigma=sigma)
    if kind in GIS_KINDS:
        from ..writers.gis_file import check_gis_output
        check_gis_output(kind, crs)
    report = report_path(path)
    folder = os.path.dirname(report)
    coe = os.path.join(folder, "orbilla.coe")
    inputs = [report, coe, os.path.join(folder, PRECISION_FILE)] + ([warnings_path] if warnings_path else [])
    refuse_input_as_output(inputs, output)
    if warnings_path is not None:
        require_file(warnings_path)
    from ..readers.coefficient_file import read_start_values
    from ..readers.report_check import read_checked_report
    from ..readers.user_units import in_user_units, start_in_user_units
    scaled = read_checked_report(report)
    # Checked as orbilla wrote it; exported in the user's units.
    rep = in_user_units(scaled, folder)
    warnings = read_warnings(warnings_path) if warnings_path is not None else []
    listing = None
    if kind == ".csv":
        with progress(f"scrittura di '{output}'"):
            write_atomically(output, csv_text(rep, excel=excel, found=run_provenance(rep, folder)))
        if check is None:
            check, listing = check_run(rep, folder, output, report, warn)
        return f"{output}: {sum(rep.npt)} punti di {len(rep.npt)} curve" + suspects_note(check, listing)
    start = read_start_values(coe, scaled)
    if rep.scale:
        start = start_in_user_units(start, rep.scale)
    # Refused before the list of suspects is written.
    sigmas = expected_precision(folder, sigma, len(rep.npt))
    if check is None:
        check, listing = check_run(rep, folder, output, report, warn)
    if said is None:
        said = run_said(report, warnings, listing)
    doc, determination = json_document(rep, folder, start, warnings, warnings if warnings_path is not None else None,
                                       check, said=said, sigmas=sigmas)
    state = "determinati" if doc["well_determined"] else "non determinati bene (vedi well_determined)"
    what = f"{len(rep.npt) + 4} parametri, {state}"
    with progress(f"scrittura di '{output}'"):
        if kind == ".json":
            write_atomically(output, json_text(doc))
        else:
            from .gis_output import gis_warnings, write_gis
            what = write_gis(output, kind, doc, rep.points, crs, run_provenance(rep, folder)) + f"; parametri {state}"
            determination += gis_warnings(kind, output, crs, folder, rep.input_name)
    for w in determination:
        warn(w)
    from ..model.verdict import optimum_line
    from ..model.variance_test import test_line
    told = "" if doc["variance_test"] is None else "\n" + test_line(doc["variance_test"])
    return (f"{output}: {what}" + suspects_note(check, listing) + "\n"
            + optimum_line(doc["optimum"], doc["values_from"]) + told)


def suspects_note(check: FitCheck, listing: str | None) -> str:
    return "" if listing is None else f"; {len(check.suspects)} punti sospetti in {listing}"
