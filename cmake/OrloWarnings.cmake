# Compiler options shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(ORLO_WERROR)
  add_compile_options(-Werror)
endif()
if(ORLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
