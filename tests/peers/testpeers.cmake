# Local peers that the test programs and benchmarks share: a scriptable fake
# interrogator (TCP, UDP, serial), socat pseudo-terminal pairs and an optical
# switch emulator; a throw-away PostgreSQL cluster (pgcluster.sh).
add_library(varnex_testpeers STATIC
    ${CMAKE_SOURCE_DIR}/tests/peers/autoscanpeers.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/autoscanpeers.h
    ${CMAKE_SOURCE_DIR}/tests/peers/fakeinterrogator.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/fakeinterrogator.h
    ${CMAKE_SOURCE_DIR}/tests/peers/ptypair.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/peerprocess.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/peerprocess.h
    ${CMAKE_SOURCE_DIR}/tests/peers/peerthread.h
    ${CMAKE_SOURCE_DIR}/tests/peers/pgcluster.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/pgcluster.h
    ${CMAKE_SOURCE_DIR}/tests/peers/ptypair.h
    ${CMAKE_SOURCE_DIR}/tests/peers/scriptedpeer.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/scriptedpeer.h
    ${CMAKE_SOURCE_DIR}/tests/peers/switchemulator.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/switchemulator.h
    ${CMAKE_SOURCE_DIR}/tests/peers/tarskemulator.cpp
    ${CMAKE_SOURCE_DIR}/tests/peers/tarskemulator.h
    ${CMAKE_SOURCE_DIR}/tests/peers/wakeupcounter.h
)
target_include_directories(varnex_testpeers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnex_testpeers PUBLIC Qt5::Core Qt5::Network Qt5::SerialPort)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/peers/switchemulator.cpp
    PROPERTIES COMPILE_DEFINITIONS
    VARNEX_SWITCHEMU_SCRIPT="${CMAKE_SOURCE_DIR}/tests/peers/switchemu.py")
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/peers/pgcluster.cpp
    PROPERTIES COMPILE_DEFINITIONS
    VARNEX_PGCLUSTER_SCRIPT="${CMAKE_SOURCE_DIR}/tests/peers/pgcluster.sh")
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/peers/tarskemulator.cpp
    PROPERTIES COMPILE_DEFINITIONS
    VARNEX_TARSKEMU_SCRIPT="${CMAKE_SOURCE_DIR}/tests/peers/tarskemu.py")
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/peers/scriptedpeer.cpp
    PROPERTIES COMPILE_DEFINITIONS VARNEX_PEERS_DIR="${CMAKE_SOURCE_DIR}/tests/peers")
