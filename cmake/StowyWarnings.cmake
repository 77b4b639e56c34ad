option(STOWY_WERROR "Treat compiler warnings as errors" ON)
option(STOWY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(STOWY_FUZZ "Build the libFuzzer targets of tests/fuzz (Clang only); implies the sanitizers"
       OFF)

function(stowy_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(STOWY_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(STOWY_FUZZ)
    # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(STOWY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Sanitizer builds link a hundred test programs; LLD links each several times faster than GNU ld.
if(STOWY_SANITIZE OR STOWY_FUZZ)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld STOWY_HAVE_LLD)
    if(STOWY_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
