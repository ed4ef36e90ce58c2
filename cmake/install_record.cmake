# Included by the install script, so that the uninstall target can take
# away exactly what the last `cmake --install` put in place. CMake's own
# install_manifest.txt names the files without DESTDIR and no folders; the
# record names each file where it was written, then the folders the install
# made, deepest first, each with a slash at its end.

# CPack stages each package with an install of its own below a folder of
# this name, under a prefix such as /usr; that is no install of the user's.
function(install_record_is_staging out)
  if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/" MATCHES "/_CPack_Packages/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Before the first file: the folders, up from each destination, that are
# not there yet.
function(install_record_begin destinations)
  set(missing "")
  foreach(destination IN LISTS destinations)
    if(IS_ABSOLUTE "${destination}")
      set(dir "$ENV{DESTDIR}${destination}")
    else()
      set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
    endif()
    cmake_path(NORMAL_PATH dir)
    string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
    while(NOT EXISTS "${dir}" AND NOT IS_SYMLINK "${dir}")
      list(APPEND missing "${dir}")
      cmake_path(GET dir PARENT_PATH parent)
      if(parent STREQUAL dir)
        break()
      endif()
      set(dir "${parent}")
    endwhile()
  endforeach()
  set(install_record_made_dirs "${missing}" PARENT_SCOPE)
endfunction()

# After the last file, before CMake writes `manifest`. A staging install
# leaves the record alone and has CMake write the manifest as it was.
function(install_record_end record manifest)
  install_record_is_staging(staging)
  if(staging)
    set(previous "")
    if(EXISTS "${manifest}")
      file(STRINGS "${manifest}" previous)
    endif()
    set(CMAKE_INSTALL_MANIFEST_FILES "${previous}" PARENT_SCOPE)
    return()
  endif()

  set(files "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    list(APPEND files "$ENV{DESTDIR}${file}")
  endforeach()
  set(dirs "${install_record_made_dirs}")
  # Installed again over the same files, the folders the first install made
  # are still the install's to take away.
  if(EXISTS "${record}")
    file(STRINGS "${record}" previous)
    set(previous_files "${previous}")
    list(FILTER previous_files EXCLUDE REGEX "/$")
    if(previous_files STREQUAL files)
      foreach(entry IN LISTS previous)
        if(entry MATCHES "^(.+)/$")
          list(APPEND dirs "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endif()
  endif()
  list(REMOVE_DUPLICATES dirs)
  # Descending, everything inside a folder comes before the folder.
  list(SORT dirs ORDER DESCENDING)

  set(text "")
  foreach(file IN LISTS files)
    string(APPEND text "${file}\n")
  endforeach()
  foreach(dir IN LISTS dirs)
    string(APPEND text "${dir}/\n")
  endforeach()
  file(WRITE "${record}" "${text}")
endfunction()
