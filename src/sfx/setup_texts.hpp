#pragma once
// The texts of the setup script's steps, beside texts.hpp: SFX_ITALIAN
// selects the Italian ones. "%1" is replaced by a name.

namespace sfx::text {

#ifdef SFX_ITALIAN

inline constexpr const wchar_t* AfterExtraction = L"Dopo l'estrazione: %1";
inline constexpr const wchar_t* ProgramNotFound = L"programma non trovato";
inline constexpr const wchar_t* CannotRun = L"Impossibile eseguire il programma di installazione:";
inline constexpr const wchar_t* Accept = L"Accetto";
inline constexpr const wchar_t* DoNotAccept = L"Non accetto";
inline constexpr const wchar_t* NoTempFolder = L"Impossibile creare una cartella temporanea.";
inline constexpr const wchar_t* AdminDeclined = L"non avviato: i diritti di amministratore sono stati negati";
inline constexpr const wchar_t* TempKept =
    L"Il programma di installazione \u00e8 stato aperto senza un processo da attendere: la cartella temporanea "
    L"resta dov'\u00e8:\n%1";
inline constexpr const wchar_t* TempLeft = L"Impossibile rimuovere del tutto la cartella temporanea %1:";
inline constexpr const wchar_t* TempWait =
    L"Il programma di installazione \u00e8 stato aperto senza un processo da attendere.\n"
    L"Premere OK quando l'installazione \u00e8 terminata: la cartella temporanea sar\u00e0 allora rimossa.\n%1";
inline constexpr const wchar_t* TempWaitChildren =
    L"I programmi avviati dal programma di installazione non si possono attendere (ha chiesto i diritti di "
    L"amministratore).\nPremere OK quando l'installazione \u00e8 terminata: la cartella temporanea sar\u00e0 "
    L"allora rimossa.\n%1";
inline constexpr const wchar_t* TempOutside = L"fuori dalla cartella temporanea (un collegamento), lasciato com'\u00e8";
inline constexpr const wchar_t* TooDeep =
    L"troppo profonda per avviarvi il programma di installazione (pi\u00f9 di 259 "
    L"caratteri, senza nome breve)";
inline constexpr const wchar_t* CannotMakeFolder = L"Impossibile creare la cartella di destinazione:";
inline constexpr const wchar_t* NeedsAdmin =
    L"La cartella di destinazione richiede i diritti di amministratore (eseguire come amministratore):";
inline constexpr const wchar_t* SelfChanged =
    L"il file di questa autoestrazione non \u00e8 pi\u00f9 quello avviato (rinominato o sostituito nel frattempo): "
    L"non viene riavviato come amministratore";
inline constexpr const wchar_t* AskElevate =
    L"La cartella %1 richiede i diritti di amministratore.\n\nContinuare come amministratore?";
inline constexpr const wchar_t* RootRelative =
    L"non \u00e8 un percorso completo: parte dalla radice dell'unit\u00e0 corrente";
inline constexpr const wchar_t* DriveRelative =
    L"non \u00e8 un percorso completo: dipende dalla cartella corrente della sua unit\u00e0";
inline constexpr const wchar_t* BadPath = L"Impossibile usare la cartella di destinazione dello script:";
inline constexpr const wchar_t* NameTaken = L"esiste gi\u00e0 qualcosa con questo nome";
inline constexpr const wchar_t* CommentUnreadable =
    L"il commento dell'archivio non si pu\u00f2 leggere, n\u00e9 lo script di installazione che pu\u00f2 contenere";
inline constexpr const wchar_t* CommentAsk =
    L"Nessun programma dello script verr\u00e0 eseguito. Estrarre comunque i file?";
inline constexpr const wchar_t* VolumesBeside =
    L"l'archivio continua in file di volume accanto a questo programma, che chiunque pu\u00f2 avervi messo: "
    L"nessun programma dello script viene eseguito";

#else

inline constexpr const wchar_t* AfterExtraction = L"After extraction: %1";
inline constexpr const wchar_t* ProgramNotFound = L"program not found";
inline constexpr const wchar_t* CannotRun = L"Cannot run the setup program:";
inline constexpr const wchar_t* Accept = L"I accept";
inline constexpr const wchar_t* DoNotAccept = L"I do not accept";
inline constexpr const wchar_t* NoTempFolder = L"Cannot make a temporary folder.";
inline constexpr const wchar_t* AdminDeclined = L"not started: administrator rights were declined";
inline constexpr const wchar_t* TempKept =
    L"The setup program was opened without a process to wait for: the temporary folder is kept:\n%1";
inline constexpr const wchar_t* TempLeft = L"The temporary folder %1 could not be removed completely:";
inline constexpr const wchar_t* TempWait = L"The setup program was opened without a process to wait for.\n"
                                           L"Click OK when the setup has finished: the temporary folder is "
                                           L"then removed.\n%1";
inline constexpr const wchar_t* TempWaitChildren =
    L"What the setup program started cannot be waited for (it asked for administrator rights).\n"
    L"Click OK when the setup has finished: the temporary folder is then removed.\n%1";
inline constexpr const wchar_t* TempOutside = L"outside the temporary folder (a link), left alone";
inline constexpr const wchar_t* TooDeep =
    L"too deep to start the setup program in (over 259 characters, with no short name)";
inline constexpr const wchar_t* CannotMakeFolder = L"Cannot make the destination folder:";
inline constexpr const wchar_t* NeedsAdmin =
    L"The destination folder needs administrator rights (run as administrator):";
inline constexpr const wchar_t* SelfChanged =
    L"this self-extractor's file is no longer the one that was started (renamed or replaced meanwhile): it is not "
    L"started again as administrator";
inline constexpr const wchar_t* AskElevate = L"The folder %1 needs administrator rights.\n\nContinue as administrator?";
inline constexpr const wchar_t* RootRelative = L"not a full path: it starts at the root of whichever drive is current";
inline constexpr const wchar_t* DriveRelative = L"not a full path: it depends on the current folder of its drive";
inline constexpr const wchar_t* BadPath = L"Cannot use the setup script's destination:";
inline constexpr const wchar_t* NameTaken = L"something of that name is already there";
inline constexpr const wchar_t* CommentUnreadable =
    L"the archive comment cannot be read, nor the setup script it may hold";
inline constexpr const wchar_t* CommentAsk = L"No program of the script will run. Extract the files anyway?";
inline constexpr const wchar_t* VolumesBeside =
    L"the archive continues in volume files beside this program, which anyone may have put there: "
    L"no program of the setup script is run";

#endif

} // namespace sfx::text
