"""The one way a subcommand refuses: a message for the user, raised before
anything is written, turned into a line on standard error and exit status 1
by the command's entry. A fault of the program orbilla run by the companion
goes the same way with orbilla's exit status."""
import errno


class Fault(Exception):
    def __init__(self, message: str, *, status: int = 1) -> None:
        super().__init__(message)
        self.status = status


class Defect(Exception):
    """What is wrong with one entity of a drawing, said of it ("ha grado 0"):
    the reader that meets it names the entity and its layer."""


# The reasons a file operation here can fail for, in the user's words and as
# orbilla words those it shares; never the system's English text.
OS_REASONS = {
    errno.ENOENT: "cartella inesistente",
    errno.ENOTDIR: "cartella inesistente",
    errno.EACCES: "accesso negato",
    errno.EPERM: "accesso negato",
    errno.EROFS: "file system di sola lettura",
    errno.ENOSPC: "disco pieno",
    errno.EDQUOT: "spazio concesso all'utente su questo disco esaurito (quota)",
    errno.EFBIG: "file troppo grande per questo file system",
    errno.EOVERFLOW: "file troppo grande per questo sistema",
    errno.EISDIR: "e' una cartella",
    errno.ENAMETOOLONG: "nome troppo lungo",
    errno.ENOEXEC: "non e' un programma che questo sistema sa avviare",
    errno.ELOOP: "troppi collegamenti simbolici di seguito (forse uno che rimanda a se stesso)",
    errno.EBADF: "file o flusso non aperto, o gia' chiuso",
    errno.EMFILE: "troppi file aperti da questo comando",
    errno.ENFILE: "troppi file aperti nel sistema",
    errno.EXDEV: "i due nomi stanno su file system diversi",
    errno.EBUSY: "file o cartella in uso da parte del sistema",
    errno.ETXTBSY: "file in uso da un programma in esecuzione",
    errno.EIO: "errore di lettura o scrittura del disco o del dispositivo",
    errno.EINVAL: "nome o operazione non ammessi da questo file system",
    errno.ENOTEMPTY: "la cartella non e' vuota",
    errno.EEXIST: "esiste gia'",
    errno.EMLINK: "troppi collegamenti allo stesso file",
    errno.ENXIO: "dispositivo non disponibile",
    errno.ENODEV: "dispositivo non disponibile",
    errno.ENOMEDIUM: "nessun supporto nel lettore",
    errno.EAGAIN: "risorsa momentaneamente non disponibile: riprovare",
    errno.EINTR: "operazione interrotta",
    errno.ENOMEM: "memoria insufficiente",
    errno.EPIPE: "uscita chiusa",
    errno.ESPIPE: "non si puo' leggere a salti (e' una pipe o un dispositivo)",
    errno.ESTALE: "file di rete non piu' valido: riaprire la cartella",
    errno.ETIMEDOUT: "il file system di rete non risponde",
    errno.EUCLEAN: "file system danneggiato: da controllare",
    errno.ENOLCK: "nessun blocco disponibile per il file",
    errno.EOPNOTSUPP: "operazione non possibile su questo file system",
    errno.ENOSYS: "operazione non disponibile su questo sistema",
    errno.E2BIG: "argomenti troppo lunghi per avviare il programma",
}


def os_reason(e: OSError) -> str:
    """The reason of a failed file operation in Italian, never the system's
    English text; one not foreseen still says it is the system's and its
    number, to look up."""
    # An OSError made with no number has None here, whatever its stubs say.
    number = getattr(e, "errno", None)
    if number is None:
        return "errore di sistema senza codice"
    return OS_REASONS.get(number, f"errore di sistema non previsto, numero {number} "
                                  f"({errno.errorcode.get(number, 'sconosciuto')})")
