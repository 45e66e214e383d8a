# FFmpeg's and PulseAudio's headers sit in the compiler's own search path on Debian, so a
# PRIVATE include directory alone keeps no one out. Each wall is a generated directory that
# holds, under the same names, one stand-in per real header that stops the compile; a target
# outside the walled folder searches it before the system's.
function(video_make_wall name message)
  set(dir ${CMAKE_BINARY_DIR}/header-walls/${name})
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 root)
    list(GET parts 1 folder)
    file(GLOB_RECURSE headers RELATIVE ${root} ${root}/${folder}/*.h)
    foreach(header IN LISTS headers)
      file(CONFIGURE OUTPUT ${dir}/${header} CONTENT "#error \"${message}\"\n" @ONLY)
    endforeach()
  endforeach()
  set(VIDEO_WALL_${name} ${dir} PARENT_SCOPE)
endfunction()

find_path(VIDEO_FFMPEG_ROOT libavcodec/avcodec.h HINTS ${FFMPEG_INCLUDE_DIRS} REQUIRED)
find_path(VIDEO_PULSE_ROOT pulse/pulseaudio.h HINTS ${PULSE_INCLUDE_DIRS} REQUIRED)
set(ffmpeg_folders)
foreach(folder libavcodec libavdevice libavfilter libavformat libavutil libpostproc libswresample libswscale)
  list(APPEND ffmpeg_folders ${VIDEO_FFMPEG_ROOT}:${folder})
endforeach()
video_make_wall(ffmpeg "FFmpeg headers are included only in media/ffmpeg/" ${ffmpeg_folders})
video_make_wall(pulse "PulseAudio headers are included only in media/audio/" ${VIDEO_PULSE_ROOT}:pulse)

# `target` may include neither FFmpeg nor PulseAudio headers, or only the one not named.
function(video_wall_off target)
  cmake_parse_arguments(wall "" "EXCEPT" "" ${ARGN})
  foreach(name ffmpeg pulse)
    if(NOT name STREQUAL wall_EXCEPT)
      target_include_directories(${target} BEFORE PRIVATE ${VIDEO_WALL_${name}})
    endif()
  endforeach()
endfunction()
