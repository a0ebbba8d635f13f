# ledgerly_twain_host(<target>): makes an executable a host of the data source manager
# module (build/libTWAIN_32.so).
#
# The module shows its windows and posts its events through the program's own ui
# adapter, and hands out bitmaps in the program's own global memory handles: a window
# handle or a memory handle means something only in the one table that made it. So the
# module links neither adapter; its references to them are left open and bind, when the
# module is loaded, to the host executable's copy. This helper
#   - links the two adapters into the host and keeps every function the module calls
#     (TwainHostExports.cpp takes their addresses, so the linker keeps them even when
#     the host itself calls none of them);
#   - exports exactly those adapters' symbols from the executable (a dynamic list, not
#     ENABLE_EXPORTS: exporting everything would let the executable's static copies of
#     other adapters take the place of libNeroAPI.so's own copies by ELF interposition);
#   - builds the module before the host.
# A program that loads the module without this helper fails at the load (the module's
# open references make dlopen refuse it), never later.
function(ledgerly_twain_host target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/twain/host/TwainHostExports.cpp)
  target_link_libraries(${target} PRIVATE ledgerly_ui_core ledgerly_memory)
  target_link_options(${target} PRIVATE
    "LINKER:--dynamic-list=${CMAKE_SOURCE_DIR}/src/platform/twain/host/TwainHost.dynlist")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/twain/host/TwainHost.dynlist)
  if(TARGET TWAIN_32)
    add_dependencies(${target} TWAIN_32)
  else()
    # The module's folder may come later in the configure order.
    set_property(GLOBAL APPEND PROPERTY LEDGERLY_TWAIN_HOSTS ${target})
  endif()
endfunction()

# Called once every folder is configured: hosts configured before the module's folder
# still get the build order.
function(ledgerly_twain_host_dependencies)
  get_property(hosts GLOBAL PROPERTY LEDGERLY_TWAIN_HOSTS)
  foreach(host IN LISTS hosts)
    add_dependencies(${host} TWAIN_32)
  endforeach()
endfunction()
