# The fixture library that tests and benchmarks of every subsystem link to
# build real configuration databases (see configfixture.h) and to answer the
# widgets' boxes and dialogs (tests/app/scriptedprompt.h).
add_library(varnex_testfixtures STATIC
    ${CMAKE_SOURCE_DIR}/tests/config/configfixture.cpp
    ${CMAKE_SOURCE_DIR}/tests/config/configfixture.h
    ${CMAKE_SOURCE_DIR}/tests/app/scriptedprompt.cpp
    ${CMAKE_SOURCE_DIR}/tests/app/scriptedprompt.h)
target_include_directories(varnex_testfixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests/config)
target_link_libraries(varnex_testfixtures PUBLIC varnex Qt5::Sql)
target_compile_definitions(varnex_testfixtures PRIVATE
    VARNEX_SCHEMA_FILE="${CMAKE_SOURCE_DIR}/resources/db/varnex_schema.sql"
    VARNEX_DEMO_SQL_FILE="${CMAKE_SOURCE_DIR}/resources/db/varnex_demo.sql")
