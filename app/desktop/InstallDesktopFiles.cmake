# Run by cmake --install: writes the desktop entries, the file-manager actions and the mail
# daemon's user unit for the prefix being installed to, and installs them.

function(tessolt_full_dir variable dir)
	if(IS_ABSOLUTE "${dir}")
		set(${variable} "${dir}" PARENT_SCOPE)
	else()
		set(${variable} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
	endif()
endfunction()

tessolt_full_dir(CMAKE_INSTALL_FULL_BINDIR "${TESSOLT_BINDIR}")
tessolt_full_dir(CMAKE_INSTALL_FULL_LIBDIR "${TESSOLT_LIBDIR}")
tessolt_full_dir(CMAKE_INSTALL_FULL_DATADIR "${TESSOLT_DATADIR}")
set(TESSOLT_ADDON_PATH "${CMAKE_INSTALL_FULL_LIBDIR}/tessolt/add-ons/Tessolt.so")

# The paths go unquoted into command lines of desktop entries, actions and scripts.
foreach(path "${CMAKE_INSTALL_FULL_BINDIR}" "${TESSOLT_ADDON_PATH}")
	if(NOT path MATCHES "^[A-Za-z0-9_@%+=:,./-]+$")
		message(FATAL_ERROR "Install to a folder whose path has no blanks or shell characters, not ${path}")
	endif()
endforeach()

# One folder for each destination, so that installs to several prefixes at once keep apart.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${TESSOLT_DESKTOP_STAGE}/${destination}")
foreach(file tessolt.desktop tessolt-send-by-email.desktop tessolt-send-by-email.nemo_action
		tessolt-send-by-email.servicemenu.desktop tessolt-send.action.desktop tessolt-file-manager-actions
		tessolt-send-by-email.sendto.desktop tessolt-send-by-email.nautilus.py)
	configure_file("${TESSOLT_DESKTOP_SOURCE}/${file}.in" "${stage}/${file}" @ONLY)
endforeach()
configure_file("${TESSOLT_MAILD_UNIT}" "${stage}/tessolt-maild.service" @ONLY)

set(data "${CMAKE_INSTALL_FULL_DATADIR}")
set(executable PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
	WORLD_READ WORLD_EXECUTE)
file(INSTALL DESTINATION "${data}/applications" TYPE FILE
	FILES "${stage}/tessolt.desktop" "${stage}/tessolt-send-by-email.desktop")
file(INSTALL DESTINATION "${data}/nemo/actions" TYPE FILE FILES "${stage}/tessolt-send-by-email.nemo_action")
# Thunar's "Send To" menu, which it starts through GIO with the files as arguments.
file(INSTALL DESTINATION "${data}/Thunar/sendto" TYPE FILE
	FILES "${stage}/tessolt-send-by-email.sendto.desktop" RENAME tessolt-send-by-email.desktop)
# Nautilus's context menu, through nautilus-python.
file(INSTALL DESTINATION "${data}/nautilus-python/extensions" TYPE FILE
	FILES "${stage}/tessolt-send-by-email.nautilus.py" RENAME tessolt-send-by-email.py)
# The freedesktop file-manager actions, read by PCManFM, Caja and others.
file(INSTALL DESTINATION "${data}/file-manager/actions" TYPE FILE
	FILES "${stage}/tessolt-send.action.desktop" RENAME tessolt-send.desktop)
# Dolphin runs only service menus that may be executed.
file(INSTALL DESTINATION "${data}/kio/servicemenus" TYPE FILE ${executable}
	FILES "${stage}/tessolt-send-by-email.servicemenu.desktop" RENAME tessolt-send-by-email.desktop)
file(INSTALL DESTINATION "${CMAKE_INSTALL_FULL_BINDIR}" TYPE PROGRAM FILES "${stage}/tessolt-file-manager-actions")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" TYPE FILE
	FILES "${stage}/tessolt-maild.service")
