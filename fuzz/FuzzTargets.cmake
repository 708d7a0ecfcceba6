# The fuzz targets' entries as one library, for the fuzzers (fuzz/) and for the test that
# replays their corpora and regressions (tests/hardening/).
set(TESSOLT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# Each target as name:entry.
set(TESSOLT_FUZZ_TARGETS
	mail-compose:FuzzMailCompose
	people-menu:FuzzPeopleMenu
	vcard-import:FuzzVCardImport
	message-unflatten:FuzzMessageUnflatten)

function(tessolt_fuzz_targets name)
	add_library(${name} STATIC
		${TESSOLT_FUZZ_DIR}/FuzzHome.cpp
		${TESSOLT_FUZZ_DIR}/FuzzInput.cpp
		${TESSOLT_FUZZ_DIR}/MailComposeTarget.cpp
		${TESSOLT_FUZZ_DIR}/MailFuzzCase.cpp
		${TESSOLT_FUZZ_DIR}/MessageUnflattenTarget.cpp
		${TESSOLT_FUZZ_DIR}/PeopleMenuTarget.cpp
		${TESSOLT_FUZZ_DIR}/VCardImportTarget.cpp)
	target_include_directories(${name} PUBLIC ${TESSOLT_FUZZ_DIR} ${CMAKE_SOURCE_DIR}/tests/window)
	# MailFuzzCase.cpp calls GLib itself.
	target_link_libraries(${name} PUBLIC ${TESSOLT_PROGRAM_LIBRARIES} tessolt_people tessolt_platform PkgConfig::GMIME)
endfunction()
