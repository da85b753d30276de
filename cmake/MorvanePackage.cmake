# Installation of the core and MCP libraries as a package a host application links:
# headers under include/, static libraries, a CMake package (find_package(Morvane CONFIG) gives
# Morvane::Core and Morvane::MCP) and pkg-config files (morvane-core, morvane-mcp). Every path in
# the installed files is relative to the prefix, so `cmake --install --prefix` may move it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Headers that only the library's own sources use: details of a unit that no caller needs.
set(MORVANE_PRIVATE_HEADERS
    MorvaneCore/Alignment/StableMergeSort.h
    MorvaneCore/Alignment/TextNormalizerTables.h
    MorvaneCore/JSON/detail/JSONCodec.h
    MorvaneCore/Models/EnumerationCases.h
    MorvaneCore/Models/RecordHashing.h
    MorvaneCore/Models/ScriptTextScan.h
    MorvaneCore/Platform/ASCII.h
    MorvaneCore/Platform/DescriptorIO.h
    MorvaneCore/Platform/DynamicLibrary.h
    MorvaneCore/Platform/FileLock.h
    MorvaneCore/Platform/ICUText.h
    MorvaneCore/Platform/LoopbackSocket.h
    MorvaneCore/Platform/NumberSpellOut.h
    MorvaneCore/Platform/ParallelMap.h
    MorvaneCore/Platform/UnicodeCategories.h
    MorvaneCore/Storage/LibraryMerge.h
    MorvaneCore/Storage/ScriptImport.h
    MorvaneCore/Storage/UnreadableFileSetAside.h
    MorvaneMCP/Handler/Prompts.h
    MorvaneMCP/Handler/Resources.h
    MorvaneMCP/Handler/ToolArguments.h
    MorvaneMCP/Integration/CodexTOML.h
    MorvaneMCP/Integration/InstallTextEncoding.h
    MorvaneMCP/Integration/MCPBundleExport.h
    MorvaneMCP/Integration/SelfTestReplies.h
    MorvaneMCP/Transport/HTTPRequestParser.h
    MorvaneMCP/Transport/HTTPResponseWriter.h
)

foreach(library Core MCP)
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/Sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/Sources/Morvane${library}/*.h)
    list(REMOVE_ITEM headers ${MORVANE_PRIVATE_HEADERS})
    foreach(header ${headers})
        get_filename_component(directory ${header} DIRECTORY)
        install(FILES Sources/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${directory})
    endforeach()
    set_target_properties(Morvane${library} PROPERTIES EXPORT_NAME ${library})
    target_include_directories(Morvane${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS MorvaneCore MorvaneMCP EXPORT MorvaneTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(MORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morvane)
install(EXPORT MorvaneTargets NAMESPACE Morvane:: DESTINATION ${MORVANE_CMAKE_DIR})
configure_package_config_file(cmake/MorvaneConfig.cmake.in ${PROJECT_BINARY_DIR}/MorvaneConfig.cmake
    INSTALL_DESTINATION ${MORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MorvaneConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MorvaneConfig.cmake ${PROJECT_BINARY_DIR}/MorvaneConfigVersion.cmake
    DESTINATION ${MORVANE_CMAKE_DIR})

file(RELATIVE_PATH MORVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(MORVANE_PC_PREFIX "\${pcfiledir}/${MORVANE_PC_TO_PREFIX}")
list(TRANSFORM CMAKE_DL_LIBS PREPEND -l OUTPUT_VARIABLE MORVANE_DL_LIBS)
list(JOIN MORVANE_DL_LIBS " " MORVANE_DL_LIBS)
foreach(name morvane-core morvane-mcp)
    configure_file(cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
