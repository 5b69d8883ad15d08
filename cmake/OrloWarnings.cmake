# Compiler options shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(ORLO_WERROR)
  add_compile_options(-Werror)
endif()
if(ORLO_SANITIZE)
  # The alignment check stays off: AngelScript keeps value-type temporaries (a script's string
  # temporaries among them) on its script stack at 4-byte alignment and hands native functions
  # references to them. x86-64 reads such objects correctly; the check would flag every native
  # function a script calls with a string temporary.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORLO_SANITIZE_THREAD)
  if(ORLO_SANITIZE)
    message(FATAL_ERROR "ORLO_SANITIZE_THREAD cannot be combined with ORLO_SANITIZE")
  endif()
  # -Wno-tsan: the crash handler orders its hand-over to the dump thread with fences, which the
  # sanitizer does not model; the hand-over itself goes through a pipe, which it does.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()
