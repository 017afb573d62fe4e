cmake_minimum_required(VERSION 3.20)
# Builds the reader archive the modules link: the reader's objects, where the
# file-stream and std::filesystem references of OBJECTS_TO_THIN are made weak.
#
# Why: the module reads and writes with Win32 calls and never calls the
# reader's stream-based FileSource or FolderExtractor::extract, but those live
# in the same objects as code it needs (VolumeSet, the name rules). A strong
# reference from a linked object makes the linker pull libstdc++'s iostream,
# locale and filesystem members (about 650 KB), and MinGW's linker cannot drop
# unused functions afterwards (it keeps all unwind data). A weak reference
# pulls nothing.
#
#
# Second, the reader keeps copies of the RAR signatures as constants, each in
# its own data section. The linker starts sections on 16-byte boundaries,
# exactly where archive tools test for the archive behind a program, and they
# would take the constant for it. The sections are renamed so that the
# linker's name-sorted .text$* placement puts them right after the anchor and
# filler of layout.cpp: each constant starts 8 bytes off a boundary. The
# assembler pads every section to 16 bytes; the filler is cut back to 8 here.
# finish_module.cmake checks the result.
# Inputs: OBJECTS and THIN ('|'-separated: all objects, file names to treat), OUT, WORK,
# NM, OBJCOPY, AR.
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
string(REPLACE "|" ";" THIN "${THIN}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(heavy "std::filesystem|fstream|std::basic_ios|std::ios_base|std::istream|std::ostream|std::basic_istream|std::basic_ostream|std::locale|filebuf|__basic_file|codecvt|std::_V2::system_category|std::_V2::generic_category")
set(copies "")
foreach(obj IN LISTS OBJECTS)
  get_filename_component(name "${obj}" NAME)
  set(copy "${WORK}/${name}")
  file(COPY_FILE "${obj}" "${copy}")
  list(APPEND copies "${copy}")
  execute_process(COMMAND "${OBJCOPY}"
    "--rename-section" ".rdata$_ZN3rarL8kSigRar4E=.text$zzsig2" "--set-section-alignment" ".rdata$_ZN3rarL8kSigRar4E=8"
    "--rename-section" ".rdata$_ZN3rarL8kSigRar5E=.text$zzsig3" "--set-section-alignment" ".rdata$_ZN3rarL8kSigRar5E=8"
    "${copy}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${copy}")
  endif()
  if(name STREQUAL "layout.cpp.obj")
    file(WRITE "${WORK}/filler.bin" "filler!!")
    execute_process(COMMAND "${OBJCOPY}" "--update-section" ".text$zzsig1=${WORK}/filler.bin"
      "--set-section-alignment" ".text$zzsig1=8" "${copy}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${copy}")
    endif()
  endif()
  if(NOT name IN_LIST THIN)
    continue()
  endif()
  execute_process(COMMAND "${NM}" -u "${obj}" OUTPUT_VARIABLE raw RESULT_VARIABLE rc1)
  execute_process(COMMAND "${NM}" -u -C "${obj}" OUTPUT_VARIABLE readable RESULT_VARIABLE rc2)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "nm failed on ${obj}")
  endif()
  string(REPLACE ";" "\\;" raw "${raw}")
  string(REPLACE ";" "\\;" readable "${readable}")
  string(REPLACE "\n" ";" raw "${raw}")
  string(REPLACE "\n" ";" readable "${readable}")
  list(LENGTH raw n)
  list(LENGTH readable m)
  if(NOT n EQUAL m)
    message(FATAL_ERROR "nm listings of ${obj} differ")
  endif()
  set(args "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    list(GET readable ${i} r)
    if(r MATCHES "${heavy}")
      list(GET raw ${i} s)
      string(REGEX REPLACE "^ *U +" "" s "${s}")
      list(APPEND args "--weaken-symbol=${s}")
    endif()
  endforeach()
  if(args)
    execute_process(COMMAND "${OBJCOPY}" ${args} "${copy}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${copy}")
    endif()
  endif()
endforeach()
file(REMOVE "${OUT}")
execute_process(COMMAND "${AR}" rcs "${OUT}" ${copies} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ar failed for ${OUT}")
endif()
