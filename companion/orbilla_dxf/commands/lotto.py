"""`orbilla-dxf lotto INGRESSO...`: many fits in one command, each an
adatta into its own folder under the batch's folder, run side by side on
this machine's processors, with one summary of them all (lotto.csv,
lotto.json, indice.html) kept up to date as they end. Run again, it skips
the fits already done and does the rest."""
from __future__ import annotations

import argparse
import os
from collections.abc import Sequence
from typing import Any

from ..core.console import say
from ..core.fault import Fault, os_reason
from ..core.folder_lock import folder_lock
from ..core.italian_argparse import integer
from ..core.signals import Interrupted
from ..model.epoch_difference import LEVEL
from .adatta import add_fit_options
from .confronta import percent_level

SUMMARY = "molti adatta insieme, ciascuno nella sua cartella, con un riassunto di tutti"

DEFAULT_FOLDER = "lotto"
# Exit statuses above 125 are the shell's (126, 127) and the signals' (128 + N).
MAX_FAILED_STATUS = 125

DESCRIPTION = """Molti adatta in un solo comando, fianco a fianco sui processori di questa macchina.

Gli ingressi sono file (disegni DXF o liste di punti), modelli come
'rilievi/*.dxf' (espansi anche da lotto, quindi anche tra virgolette), oppure
le righe di un elenco CSV (--elenco FILE.csv), oppure un solo disegno diviso
in famiglie: una per layer che contiene curve (--per-layer) o una per blocco
inserito nel disegno, con le sue curve esplose (--per-blocco). Ogni ingresso
e' un 'orbilla-dxf adatta' nella sua cartella dentro la cartella del lotto
(--cartella, predefinita 'lotto'), con tutte le garanzie di adatta (blocco,
file che compaiono tutti insieme o nessuno); la cartella di un ingresso ha il
nome della sua etichetta, o del file, del layer o del blocco (con _2, _3,
... se due nomi coincidono). Le opzioni di adatta sulla riga di comando
valgono per tutti gli ingressi.

L'elenco ha una riga d'intestazione e una riga per ingresso, separate da
virgole o da punti e virgola: la colonna 'ingresso' (il file, relativo alla
cartella dell'elenco), 'etichetta' (facoltativa: il nome della corsa, per
esempio la sezione o l'epoca, e della sua cartella; niente '/' ne' un punto
all'inizio) e, facoltative, le opzioni lunghe di adatta senza trattini
(layer, blocchi, archi, punti, passo, dirada, colonne, curva, scarta,
scarta-curve, giri, sigma), il cui valore vale per quella riga al posto di
quello della riga di comando; una cella vuota tiene quello della riga di
comando, un interruttore vale si o no, piu' layer si separano con ';'. Una
colonna sconosciuta o un valore sbagliato vengono rifiutati con il file, la
riga e la colonna.

Il riassunto: lotto.csv e lotto.json (per ogni ingresso: ingresso,
etichetta, cartella, stato (riuscito, non riuscito, saltato, interrotto), la
riga d'errore, lo scarto quadratico medio, ogni parametro comune e il
semiasse maggiore di ogni curva con il suo errore standard, gli avvisi, se
l'ottimo e' verificato, gli orari e la macchina), e indice.html, una pagina
che si apre senza rete con il collegamento alla pagina di ogni corsa e una
tabella che si ordina con un clic sull'intestazione e si filtra con la
casella di testo. Il riassunto e' riscritto a ogni corsa finita: anche un
lotto interrotto dice cosa e' stato fatto.

I processori: ogni corsa ha i suoi (orbilla usa tanti thread quanti
processori gli sono concessi), e mai piu' corse che processori. Misurato su
15 processori, orbilla su k processori e' 1.8, 3.0, 3.7, 6.0 volte piu'
veloce per k = 2, 4, 8, 15 con 95 punti, 1.9, 3.6, 6.6, 11.1 volte con 5
curve da 400 punti e 3.5 e 10.6 volte per k = 4 e 15 con 30 curve da 2000:
un processore rende di piu' a una corsa sua che aggiunto a un'altra, e i
passi di adatta attorno a orbilla ne usano uno. Cosi' ogni corsa che
parte prende una parte uguale dei processori liberi tra quelle ancora da
partire: uno ciascuna finche' gli ingressi sono piu' dei processori, di piu'
alla fine del lotto e per un lotto di pochi ingressi (grandi: 10 ingressi
di 30 curve da 2000 punti su 15 processori ne hanno 1 o 2 ciascuno).
--processi N limita le corse insieme a N, che si dividono i processori.
Le corse nascono da un processo che ha gia' caricato le librerie di Python
(un adatta piccolo passa circa 1 dei suoi 3 secondi ad avviarle), ma ognuna e' un
processo a se', nella sua sessione, fermato in ordine e finito con lotto.
Su un terminale una riga su standard error dice quante corse sono fatte,
non riuscite, in corso e il tempo che resta.

Una seconda esecuzione sulla stessa cartella salta gli ingressi gia' fatti:
la cui cartella ha tutti i risultati di adatta, piu' recenti del file
d'ingresso, ottenuti con le stesse opzioni (lotto.json le registra);
--sovrascrivi li rifa' tutti. Una cartella che contiene dei file ma nessun
lotto.json non e' di un lotto e viene rifiutata senza --sovrascrivi. Un
ingresso che non riesce e' una riga 'non riuscito' con la sua riga d'errore
e non ferma gli altri. Interrotto (Ctrl-C, SIGTERM, SIGHUP), lotto ferma
ogni corsa lasciandone la cartella com'era, scrive il riassunto con le corse
non finite 'interrotto' ed esce con lo stato del segnale; eseguito di nuovo,
finisce le altre.

Con --confronta ALTRO_LOTTO, la cartella di un lotto precedente delle stesse
sezioni (un'altra epoca), ogni etichetta presente in entrambi i lotti viene
confrontata come con 'orbilla-dxf confronta', la corsa di ALTRO_LOTTO come
epoca A e quella di questo lotto come B (--livello P il livello del test, in
percento), in confronti/ETICHETTA/ (confronto.csv, .json e .html); il
riassunto confronto.csv nella cartella del lotto ha una riga per etichetta
di uno dei due lotti: se si e' mossa, il |z| piu' grande e di quale
parametro, o perche' non e' confrontata (di un solo lotto, corsa non
riuscita, corse non confrontabili).

Con --cluster tcp://HOST:PORTA gli ingressi si adattano sui nodi di un
cluster Dask (pacchetto Debian python3-distributed), non su questa
macchina: lo scheduler si avvia su una macchina che tutti raggiungono
('dask scheduler --port 8786'), ogni nodo con 'orbilla-dxf nodo
tcp://HOST:8786' (che ne spiega i requisiti). Nessuna cartella e'
condivisa: ogni ingresso e' letto qui e mandato al nodo con il suo nome e
la sua data, il nodo lo adatta in una cartella privata con il suo orbilla
e ne restituisce i file, che lotto mette nella cartella dell'ingresso con
le garanzie di adatta. Le cartelle e il riassunto sono quelli di un lotto
su questa macchina, salvo gli orari e la macchina (quelli del nodo). Un
nodo che cade o se ne va ha i suoi ingressi rifatti da un altro, e ogni
risultato e' scritto una volta sola, intero. Interrotto, lotto ferma ogni
adattamento su ogni nodo. Uno scheduler che non si raggiunge e' una riga
d'errore con il suo indirizzo, prima di scrivere alcunche'. --processi e
--programma non valgono con --cluster: li decide ogni nodo. Lo scheduler
esegue tutto cio' che gli viene mandato: solo in una rete fidata, o con TLS
(tls://HOST:PORTA, con i certificati della configurazione di Dask).

Stato d'uscita: 0 se ogni ingresso e' riuscito (o era gia' fatto), altrimenti
il numero di ingressi non riusciti (al piu' 125); 1 anche se il comando
rifiuta prima di cominciare; 128+N se interrotto dal segnale N."""


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    p = subparsers.add_parser("lotto", description=DESCRIPTION, parents=[common], help=SUMMARY)
    p.add_argument("inputs", nargs="*", metavar="INGRESSO", help="un file o un modello di nomi come 'rilievi/*.dxf'")
    p.add_argument("--elenco", dest="manifest", metavar="FILE.csv",
                   help="gli ingressi, con etichette e opzioni, da un elenco CSV")
    split = p.add_mutually_exclusive_group()
    split.add_argument("--per-layer", dest="per_layer", action="store_true",
                       help="un adatta per ogni layer con curve del solo disegno dato")
    split.add_argument("--per-blocco", dest="per_block", action="store_true",
                       help="un adatta per ogni blocco inserito nel solo disegno dato, con le sue curve")
    p.add_argument("--cartella", dest="folder", default=DEFAULT_FOLDER, metavar="CARTELLA",
                   help=f"la cartella del lotto (predefinita: {DEFAULT_FOLDER})")
    p.add_argument("--processi", dest="jobs", type=integer, metavar="N",
                   help="al piu' N corse insieme (predefinito: una per processore)")
    p.add_argument("--sovrascrivi", dest="overwrite", action="store_true",
                   help="rifa' anche gli ingressi gia' fatti; usa anche una cartella che non e' di un lotto")
    p.add_argument("--programma", dest="program", metavar="PERCORSO", help="il programma orbilla da eseguire")
    p.add_argument("--confronta", dest="compare_with", metavar="ALTRO_LOTTO",
                   help="confronta ogni etichetta anche del lotto ALTRO_LOTTO (l'epoca precedente) come 'orbilla-dxf "
                        "confronta', in confronti/ETICHETTA, con il riassunto confronto.csv")
    p.add_argument("--livello", dest="level", metavar="P", type=percent_level, default=LEVEL,
                   help="con --confronta, il livello del test bilaterale in percento (predefinito 5)")
    p.add_argument("--cluster", dest="cluster", metavar="tcp://HOST:PORTA",
                   help="adatta gli ingressi sui nodi del cluster Dask con questo scheduler (vedi 'orbilla-dxf nodo')")
    add_fit_options(p)


def run(args: argparse.Namespace) -> None:
    from ..batch.entries import entries_of
    if not args.inputs and args.manifest is None:
        raise Fault("nessun ingresso: dare dei file, un modello di nomi o --elenco FILE.csv")
    if args.inputs and args.manifest is not None:
        raise Fault("--elenco e' gia' la lista degli ingressi: non dare anche dei file")
    if args.jobs is not None and args.jobs < 1:
        raise Fault(f"--processi {args.jobs}: serve almeno un processo")
    if args.cluster is not None:
        check_cluster(args)
    batch = args.folder
    entries = entries_of(args, batch, add_options=add_fit_options)
    earlier = None
    if args.compare_with is not None:
        from ..batch.epoch_comparisons import earlier_batch
        earlier = earlier_batch(args.compare_with, batch)
    check_batch_folder(batch, overwrite=args.overwrite)
    with folder_lock(batch):
        failed = run_batch(batch, entries, jobs=args.jobs, overwrite=args.overwrite, cluster=args.cluster)
        if earlier is not None:
            from ..batch.epoch_comparisons import compare_with_earlier
            say(compare_with_earlier(earlier, batch, level=args.level))
    if failed:
        raise Fault(f"{failed} ingress{'o' if failed == 1 else 'i'} su {len(entries)} non riuscit"
                    f"{'o' if failed == 1 else 'i'}: vedi {os.path.join(batch, 'lotto.csv')}",
                    status=min(failed, MAX_FAILED_STATUS))


def check_cluster(args: argparse.Namespace) -> None:
    """Refuses what a node decides for itself, and a scheduler out of reach
    (or something else at its address) before anything is written."""
    from ..batch.cluster import check_address, connected
    if args.jobs is not None:
        raise Fault("--processi non vale con --cluster: quanti ingressi adatta alla volta lo decide ogni nodo "
                    "('orbilla-dxf nodo --lavori N')")
    if args.program is not None:
        raise Fault("--programma non vale con --cluster: ogni nodo usa il suo orbilla")
    check_address(args.cluster)
    with connected(args.cluster):
        pass


def check_batch_folder(batch: str, *, overwrite: bool) -> None:
    """Makes the batch's folder; refuses one that holds files of the user's
    (no summary of a batch) unless they may be overwritten."""
    from ..batch.entries import SUMMARY_JSON
    if os.path.exists(batch) and not os.path.isdir(batch):
        raise Fault(f"'{batch}' non e' una cartella: sceglierne un'altra con --cartella")
    try:
        os.makedirs(batch, exist_ok=True)
        held = os.listdir(batch)
    except OSError as e:
        raise Fault(f"impossibile creare la cartella '{batch}': {os_reason(e)}") from None
    if held and SUMMARY_JSON not in held and not overwrite:
        raise Fault(f"la cartella '{batch}' contiene dei file ma non e' di un lotto (manca {SUMMARY_JSON}): "
                    "sceglierne un'altra con --cartella o usarla comunque con --sovrascrivi")


def run_batch(batch: str, entries: Sequence[Any], *, jobs: int | None, overwrite: bool,
              cluster: str | None = None) -> int:
    """Runs the entries not done already, here or on the `cluster` whose
    scheduler has that address, the summary written before and after each
    fit; returns how many failed."""
    from ..batch.batch_progress import batch_progress
    from ..batch.parallel_fits import run_in_parallel
    from ..batch.resume import is_done
    from ..batch.summary import FAILED, INTERRUPTED, SKIPPED, Done, Timing, read_summary, summary_row, \
        write_summary
    earlier = {} if overwrite else read_summary(batch) or {}
    rows, order = [], []
    for index, entry in enumerate(entries):
        before = earlier.get(entry.folder)
        if is_done(batch, entry, before):
            assert before is not None
            times = before.get("times") or {}
            timing = Timing(times["started"], times["finished"], times["seconds"], before["host"]) if times else None
            rows.append(summary_row(batch, entry, Done(SKIPPED, "", timing)))
        else:
            # Until it ends, a fit to do is one that did not finish.
            rows.append(summary_row(batch, entry, Done(INTERRUPTED)))
            order.append(index)
    write_summary(batch, rows)

    # A standard output that cannot be written must not stop the fits: it is told once they are done.
    unsaid: list[Fault] = []

    def finished(index: int, done: Done) -> None:
        entry = entries[index]
        rows[index] = summary_row(batch, entry, done)
        write_summary(batch, rows)
        if not unsaid:
            try:
                say(f"{entry.label}: {done.status}" + (f": {done.error}" if done.error else ""))
            except Fault as e:
                unsaid.append(e)

    cpus = sorted(os.sched_getaffinity(0))
    # No more fits at once than processors: each has one at least.
    running = min(jobs or len(cpus), len(cpus))
    try:
        with batch_progress(len(order)) as progress:
            if cluster is not None:
                from ..batch.cluster_fits import run_on_nodes
                run_on_nodes(cluster, entries, order, finished=finished, progress=progress)
            else:
                run_in_parallel(entries, order, jobs=running, cpus=cpus, finished=finished, progress=progress)
    except Interrupted:
        write_summary(batch, rows)
        raise
    if unsaid:
        raise unsaid[0]
    counts = {s: sum(r["status"] == s for r in rows) for s in dict.fromkeys(r["status"] for r in rows)}
    say(f"Lotto in {batch}: " + ", ".join(f"{s} {n}" for s, n in counts.items())
        + f"; riassunto in {os.path.join(batch, 'lotto.csv')} e lotto.json, "
        f"pagina {os.path.join(batch, 'indice.html')}")
    return counts.get(FAILED, 0)
