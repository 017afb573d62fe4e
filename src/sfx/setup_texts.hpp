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

#else

inline constexpr const wchar_t* AfterExtraction = L"After extraction: %1";
inline constexpr const wchar_t* ProgramNotFound = L"program not found";
inline constexpr const wchar_t* CannotRun = L"Cannot run the setup program:";
inline constexpr const wchar_t* Accept = L"I accept";
inline constexpr const wchar_t* DoNotAccept = L"I do not accept";
inline constexpr const wchar_t* NoTempFolder = L"Cannot make a temporary folder.";

#endif

} // namespace sfx::text
