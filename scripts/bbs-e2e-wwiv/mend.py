#!/usr/bin/env python3
"""Mends the unpacked WWIV source for scripts/bbs-e2e-wwiv.sh: the few lines
that stop its build with Debian's libraries (shared/bbs/README.md), and a
program of the script's own (make_user.cpp) added to the build, which makes
the board's users with WWIV's libraries.

usage: mend.py WWIV_SOURCE_DIR
"""
import pathlib
import sys


def mend_file(root, relative, changes):
    path = root / relative
    text = path.read_text()
    for old, new in changes:
        if old not in text:
            sys.exit("mend: %s has no %r (another WWIV snapshot?)" % (relative, old))
        text = text.replace(old, new)
    path.write_text(text)


def mend(root):
    # my_basic 789019f passes no interpreter to the print and input
    # callbacks, renamed one error code and dropped some debugger calls.
    mend_file(root, "bbs/basic/basic.cpp", [
        ("SE_RN_REACHED_TO_WRONG_FUNCTION", "SE_RN_WRONG_FUNCTION_REACHED"),
        ("static int my_print(struct mb_interpreter_t* bas, const char* fmt, ...) {",
         "static struct mb_interpreter_t* printing_bas;\nstatic int my_print(const char* fmt, ...) {\n"
         "  auto* bas = printing_bas;"),
        ("static int my_input(struct mb_interpreter_t* bas, const char* prompt, char* buf, int size) {",
         "static int my_input(const char* prompt, char* buf, int size) {\n  auto* bas = printing_bas;"),
        ("    mb_debug_set_stepped_handler(bas, _on_prev_stepped, _on_post_stepped);",
         "    LOG(INFO) << \"no BASIC debugger in this build\";"),
        ("  mb_set_printer(bas, my_print);", "  printing_bas = bas;\n  mb_set_printer(bas, my_print);"),
    ])
    mend_file(root, "bbs/basic/debugger.cpp", [
        ("mb_debug_count_stack_frames(bas)", "0"),
        ("  mb_debug_get_stack_trace(bas, frames, mfc);\n", ""),
        ("    mb_get_vars(bas, ast, var_collector, i);\n", "    (void)var_collector;\n"),
    ])
    # Debian's cereal has no rapidjson of its own; rapidjson-dev has it.
    for relative in ("core/jsonfile.cpp", "sdk/files/dirs_test.cpp"):
        mend_file(root, relative, [("cereal/external/rapidjson/document.h", "rapidjson/document.h")])
    # Debian's cpp-httplib is a compiled library, not a header alone.
    mend_file(root, "bbs/CMakeLists.txt", [
        ("target_include_directories(bbs_lib PRIVATE ${CPP_HTTPLIB_INCLUDE_DIRS})",
         "target_include_directories(bbs_lib PRIVATE ${CPP_HTTPLIB_INCLUDE_DIRS})\n"
         "target_link_libraries(bbs_lib cpp-httplib)")])
    mend_file(root, "wwivd/CMakeLists.txt", [
        ("target_link_libraries(wwivd_lib sdk core sdk ${CMAKE_THREAD_LIBS_INIT})",
         "target_link_libraries(wwivd_lib sdk core sdk ${CMAKE_THREAD_LIBS_INIT} cpp-httplib)")])
    # The users are made by a program of the script's own (make_user.cpp),
    # built with WWIV's libraries.
    (root / "veldro_make_user").mkdir()
    (root / "veldro_make_user" / "make_user.cpp").write_text((pathlib.Path(__file__).parent / "make_user.cpp").read_text())
    (root / "veldro_make_user" / "CMakeLists.txt").write_text(
        "add_executable(make_user make_user.cpp)\ntarget_link_libraries(make_user sdk core)\n")
    with open(root / "CMakeLists.txt", "a") as cmake:
        cmake.write("add_subdirectory(veldro_make_user)\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: mend.py WWIV_SOURCE_DIR")
    mend(pathlib.Path(sys.argv[1]))
