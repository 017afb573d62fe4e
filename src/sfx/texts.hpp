#pragma once
// Every text the module shows. One build per language: SFX_ITALIAN selects
// the Italian texts, otherwise English. "%1" is replaced by a name or number.

namespace sfx::text {

#ifdef SFX_ITALIAN

// The #ifdef asks only whether SFX_ITALIAN is defined, so defining it as 0 still selects this
// branch.
inline constexpr const wchar_t* Title = L"Autoestrazione Brevix";
inline constexpr const wchar_t* ArchiveLabel = L"Archivio:";
inline constexpr const wchar_t* CommentLabel = L"Commento dell'archivio:";
inline constexpr const wchar_t* DestLabel = L"Estrai nella cartella:";
inline constexpr const wchar_t* Browse = L"Sfoglia...";
inline constexpr const wchar_t* Extract = L"Estrai";
inline constexpr const wchar_t* Cancel = L"Annulla";
inline constexpr const wchar_t* Cancelling = L"Annullamento...";
inline constexpr const wchar_t* Ready = L"Scegli la cartella e premi Estrai.";
inline constexpr const wchar_t* Preparing = L"Preparazione...";
inline constexpr const wchar_t* BrowseTitle = L"Scegli la cartella in cui estrarre i file.";
inline constexpr const wchar_t* NoFolder = L"Indica una cartella di destinazione.";

inline constexpr const wchar_t* OverwriteTitle = L"File gi\u00e0 presente";
// %1 has a line of its own between two line breaks, so a long path does not split the sentence
// around it.
inline constexpr const wchar_t* OverwriteQuestion = L"Il file\n%1\nesiste gi\u00e0. Vuoi sostituirlo?";
// In a button label the letter after the ampersand is the access key. The four answers use S, N, T
// and U; a new wording must keep the four letters distinct, or one key would no longer pick one
// answer.
inline constexpr const wchar_t* Yes = L"&S\u00ec";
inline constexpr const wchar_t* No = L"&No";
inline constexpr const wchar_t* YesAll = L"S\u00ec a &tutti";
inline constexpr const wchar_t* NoAll = L"No a t&utti";

inline constexpr const wchar_t* PasswordTitle = L"Password";
inline constexpr const wchar_t* PasswordArchive = L"L'archivio \u00e8 cifrato. Inserisci la password:";
// %1 is in mid-sentence here but opens the English text, so code that fills it in has to search
// for it and not assume a position.
inline constexpr const wchar_t* PasswordFile = L"Il file %1 \u00e8 cifrato. Inserisci la password:";
inline constexpr const wchar_t* PasswordWrong = L"Password errata. Riprova:";
inline constexpr const wchar_t* Ok = L"OK";

// The sentence stops after its preposition, so the folder has to be shown after it.
inline constexpr const wchar_t* DoneAll = L"Estrazione completata: %1 file in";
inline constexpr const wchar_t* DoneSome = L"Estratti %1 file in";
// This equals DoneAll with 1 filled in, as "file" has no separate plural in Italian; the name is
// still needed because English has "files" and "file". The two forms for a single file have no %1
// to replace.
inline constexpr const wchar_t* DoneAllOne = L"Estrazione completata: 1 file in";
// Here the participle changes with the number: "Estratti 3 file", but "Estratto 1 file".
inline constexpr const wchar_t* DoneSomeOne = L"Estratto 1 file in";
inline constexpr const wchar_t* NotExtracted = L"Non estratti:";
// %1 counts only what is not listed: with 12 in all and 10 shown, it is 2.
inline constexpr const wchar_t* More = L"... e altri %1.";
inline constexpr const wchar_t* LinksReplaced =
    L"Questo sistema non permette di creare collegamenti simbolici; al loro posto:";
inline constexpr const wchar_t* LinkAsHardLink = L"collegamento fisico";
inline constexpr const wchar_t* LinkAsCopy = L"copia";
inline constexpr const wchar_t* LinkAsJunction = L"giunzione";
inline constexpr const wchar_t* CancelledText = L"Estrazione annullata.";
inline constexpr const wchar_t* NoArchive =
    L"A questo programma non \u00e8 allegato alcun archivio: non c'\u00e8 niente da estrarre.";
inline constexpr const wchar_t* Unreadable = L"Impossibile leggere l'archivio:";
inline constexpr const wchar_t* CannotCreateFolder = L"Impossibile creare la cartella %1";

// Reasons, after "name: ".
inline constexpr const wchar_t* Damaged = L"dati danneggiati";
// The reasons start in lower case and have no full stop because they continue a line that a name
// has opened.
inline constexpr const wchar_t* Truncated = L"l'archivio termina prima del previsto";
inline constexpr const wchar_t* ChecksumBad = L"somma di controllo errata";
inline constexpr const wchar_t* Refused = L"rifiutato per sicurezza";
inline constexpr const wchar_t* DiskFull = L"disco pieno";
inline constexpr const wchar_t* WrongPassword = L"password errata";
// A wrong password and damaged data can look the same after decryption, so this text leaves both
// open.
inline constexpr const wchar_t* WrongPasswordOrDamaged = L"password errata o dati danneggiati";
inline constexpr const wchar_t* NeedPassword = L"serve una password";
inline constexpr const wchar_t* Unsupported = L"non supportato";
// This and VolumeWord are nouns, not reasons: they fit before the colon, where a name would stand,
// as in "archivio: dati danneggiati".
inline constexpr const wchar_t* ArchiveWord = L"archivio";
inline constexpr const wchar_t* VolumeWord = L"volume %1";
inline constexpr const wchar_t* FirstPartMissing = L"manca la sua prima parte";
// States the loss as a fact, while EndsEarly says only that entries may be missing: an early end
// does not show whether more were to come.
inline constexpr const wchar_t* LaterEntriesLost = L"intestazione danneggiata: le voci successive mancano";
inline constexpr const wchar_t* EndsEarly =
    L"l'archivio termina prima del previsto: le voci successive potrebbero mancare";
inline constexpr const wchar_t* MissingVolume = L"manca il volume %1";
inline constexpr const wchar_t* KeptExisting = L"esiste gi\u00e0, non sostituito";
inline constexpr const wchar_t* WriteFailed = L"errore di scrittura";
inline constexpr const wchar_t* ReadFailed = L"errore di lettura";
// Unlike the reasons above, this is a whole sentence with capital and full stop, so it can stand
// alone.
inline constexpr const wchar_t* Unexpected = L"Errore imprevisto: l'operazione non \u00e8 stata completata.";

inline constexpr const wchar_t* Help =
    L"Autoestrazione Brevix: estrae l'archivio allegato a questo programma.\n"
    L"\n"
    L"Uso: PROGRAMMA [-s] [-d<cartella>] [-o+ | -o-] [-?]\n"
    L"\n"
    L"  -s            silenzioso: nessuna finestra e nessuna domanda\n"
    L"  -d<cartella>  cartella di destinazione (predefinita: la cartella del programma,\n"
    L"                o una nuova cartella l\u00ec se lo script esegue un programma)\n"
    L"  -o+           sostituisce i file esistenti\n"
    L"  -o-           non sostituisce i file esistenti\n"
    L"  -?            mostra questo aiuto\n"
    L"\n"
    L"In modo silenzioso senza -o i file esistenti vengono mantenuti e segnalati.\n"
    L"La password, in modo silenzioso, si legge solo dalla variabile d'ambiente\n"
    L"SFX_PASSWORD, mai dalla riga di comando.\n"
    L"\n"
    L"Codici di uscita: 0 tutto estratto; 1 voci danneggiate, rifiutate o mantenute;\n"
    L"2 archivio illeggibile o assente; 3 annullato; 4 password errata o mancante;\n"
    L"5 programma di installazione non avviato; 6 la destinazione richiede i diritti\n"
    L"di amministratore.\n";

#else

// The texts keep the order of the Italian branch, so the two can be compared line by line. The
// same eight texts carry %1 in both; a placeholder dropped from one would lose its name or number
// in that language only.
inline constexpr const wchar_t* Title = L"Brevix self-extractor";
inline constexpr const wchar_t* ArchiveLabel = L"Archive:";
inline constexpr const wchar_t* CommentLabel = L"Archive comment:";
inline constexpr const wchar_t* DestLabel = L"Extract to folder:";
inline constexpr const wchar_t* Browse = L"Browse...";
inline constexpr const wchar_t* Extract = L"Extract";
inline constexpr const wchar_t* Cancel = L"Cancel";
inline constexpr const wchar_t* Cancelling = L"Cancelling...";
inline constexpr const wchar_t* Ready = L"Choose the folder and press Extract.";
inline constexpr const wchar_t* Preparing = L"Preparing...";
inline constexpr const wchar_t* BrowseTitle = L"Choose the folder to extract the files into.";
inline constexpr const wchar_t* NoFolder = L"Enter a destination folder.";

inline constexpr const wchar_t* OverwriteTitle = L"File already exists";
inline constexpr const wchar_t* OverwriteQuestion = L"The file\n%1\nalready exists. Do you want to replace it?";
// The access keys here are Y, N, A and O; the last answer uses its second letter because N already
// belongs to No.
inline constexpr const wchar_t* Yes = L"&Yes";
inline constexpr const wchar_t* No = L"&No";
inline constexpr const wchar_t* YesAll = L"Yes to &all";
inline constexpr const wchar_t* NoAll = L"N&o to all";

inline constexpr const wchar_t* PasswordTitle = L"Password";
inline constexpr const wchar_t* PasswordArchive = L"The archive is encrypted. Enter its password:";
inline constexpr const wchar_t* PasswordFile = L"%1 is encrypted. Enter its password:";
inline constexpr const wchar_t* PasswordWrong = L"Wrong password. Try again:";
inline constexpr const wchar_t* Ok = L"OK";

inline constexpr const wchar_t* DoneAll = L"All done: %1 files extracted to";
inline constexpr const wchar_t* DoneSome = L"%1 files extracted to";
// The number is fixed and the noun singular, since DoneAll would read "1 files".
inline constexpr const wchar_t* DoneAllOne = L"All done: 1 file extracted to";
inline constexpr const wchar_t* DoneSomeOne = L"1 file extracted to";
inline constexpr const wchar_t* NotExtracted = L"Not extracted:";
inline constexpr const wchar_t* More = L"... and %1 more.";
inline constexpr const wchar_t* LinksReplaced = L"This system does not allow symbolic links; made instead:";
inline constexpr const wchar_t* LinkAsHardLink = L"hard link";
inline constexpr const wchar_t* LinkAsCopy = L"copy";
inline constexpr const wchar_t* LinkAsJunction = L"junction";
inline constexpr const wchar_t* CancelledText = L"Extraction cancelled.";
inline constexpr const wchar_t* NoArchive = L"No archive is attached to this program: there is nothing to extract.";
inline constexpr const wchar_t* Unreadable = L"The archive cannot be read:";
inline constexpr const wchar_t* CannotCreateFolder = L"Cannot create the folder %1";

inline constexpr const wchar_t* Damaged = L"damaged data";
inline constexpr const wchar_t* Truncated = L"the archive ends early";
inline constexpr const wchar_t* ChecksumBad = L"checksum mismatch";
inline constexpr const wchar_t* Refused = L"refused for safety";
inline constexpr const wchar_t* DiskFull = L"disk full";
inline constexpr const wchar_t* WrongPassword = L"wrong password";
inline constexpr const wchar_t* WrongPasswordOrDamaged = L"wrong password or damaged data";
inline constexpr const wchar_t* NeedPassword = L"a password is needed";
inline constexpr const wchar_t* Unsupported = L"not supported";
inline constexpr const wchar_t* ArchiveWord = L"archive";
inline constexpr const wchar_t* VolumeWord = L"volume %1";
inline constexpr const wchar_t* FirstPartMissing = L"its first part is missing";
inline constexpr const wchar_t* LaterEntriesLost = L"damaged header: the entries after it are missing";
inline constexpr const wchar_t* EndsEarly = L"the archive ends early: the entries after the last one may be missing";
inline constexpr const wchar_t* MissingVolume = L"volume %1 is missing";
inline constexpr const wchar_t* KeptExisting = L"already exists, kept";
inline constexpr const wchar_t* WriteFailed = L"write error";
inline constexpr const wchar_t* ReadFailed = L"read error";
inline constexpr const wchar_t* Unexpected = L"Unexpected error: the operation was not completed.";

inline constexpr const wchar_t* Help = L"Brevix self-extractor: extracts the archive attached to this program.\n"
                                       L"\n"
                                       L"Usage: PROGRAM [-s] [-d<folder>] [-o+ | -o-] [-?]\n"
                                       L"\n"
                                       L"  -s          silent: no window and no question\n"
                                       L"  -d<folder>  destination folder (default: the program's folder, or a\n"
                                       L"              new folder there when its setup script runs a program)\n"
                                       L"  -o+         replace existing files\n"
                                       L"  -o-         keep existing files\n"
                                       L"  -?          show this help\n"
                                       L"\n"
                                       L"In silent mode without -o, existing files are kept and reported.\n"
                                       L"In silent mode the password is read only from the environment variable\n"
                                       L"SFX_PASSWORD, never from the command line.\n"
                                       L"\n"
                                       L"Exit codes: 0 all extracted; 1 entries damaged, refused or kept;\n"
                                       L"2 archive unreadable or absent; 3 cancelled; 4 wrong or missing password;\n"
                                       L"5 setup program not started; 6 the destination needs administrator rights.\n";

#endif

} // namespace sfx::text
