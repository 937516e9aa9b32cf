cmake_minimum_required(VERSION 3.25)
# Installs the library into a fresh prefix, then configures, builds and runs a host program that
# finds it with find_package(LSupport), and checks lsupport.pc. Run by CTest with -D BINARY_DIR,
# SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

foreach(component LSupport LSupportDevelopment)
  run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} --component ${component})
endforeach()

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(expected include/LSupport/clsAsyncTransfer.h include/LSupport/ctlAsyncTransfer.h
    include/LSupport/AsyncProperty.h include/LSupport/LumoError.h)
  if(NOT expected IN_LIST installed)
    message(FATAL_ERROR "not installed: ${expected}\ninstalled: ${installed}")
  endif()
endforeach()
foreach(private forAsyncTransfer.h AsyncRead.h ThreadServices.h)
  if(EXISTS ${prefix}/include/LSupport/${private})
    message(FATAL_ERROR "a private header is installed: ${private}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
message(STATUS "${run_output}")

# The pkg-config file names the installed headers and library.
file(GLOB_RECURSE pc_files ${prefix}/*/lsupport.pc)
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "lsupport.pc: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --variable=includedir lsupport)
string(STRIP "${run_output}" includedir)
run(pkg-config --variable=libdir lsupport)
string(STRIP "${run_output}" libdir)
if(NOT EXISTS ${includedir}/clsAsyncTransfer.h OR NOT EXISTS ${libdir}/libLSupport.so)
  message(FATAL_ERROR "lsupport.pc points elsewhere: includedir ${includedir}, libdir ${libdir}")
endif()
run(pkg-config --cflags --libs lsupport)
if(NOT run_output MATCHES "-lLSupport" OR NOT run_output MATCHES "QtCore")
  message(FATAL_ERROR "lsupport.pc: ${run_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
