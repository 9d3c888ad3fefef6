# The outside Modbus client (Debian's python3 with python3-pymodbus) that the
# Modbus servers' tests and benchmarks run.
add_library(varnex_modbusclient STATIC
    ${CMAKE_SOURCE_DIR}/tests/services/modbusclientprocess.cpp
    ${CMAKE_SOURCE_DIR}/tests/services/modbusclientprocess.h
    ${CMAKE_SOURCE_DIR}/tests/services/rawmodbusclient.cpp
    ${CMAKE_SOURCE_DIR}/tests/services/rawmodbusclient.h)
target_include_directories(varnex_modbusclient PUBLIC ${CMAKE_SOURCE_DIR}/tests/services)
target_link_libraries(varnex_modbusclient PUBLIC Qt5::Core Qt5::Network)
target_compile_definitions(varnex_modbusclient PRIVATE
    VARNEX_MODBUS_CLIENT="${CMAKE_SOURCE_DIR}/tests/services/modbusclient.py")
