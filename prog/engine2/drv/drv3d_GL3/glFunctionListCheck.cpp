// Compile-time check that every entry of the generated list has the prototype the Khronos
// header declares (the declarations are only compared, never called or linked).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <type_traits>

#define VXGL_FN(ret, name, params, args) \
  static_assert(std::is_same_v<decltype(&::name), ret(APIENTRYP) params>, #name " differs from GL/glcorearb.h");
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
