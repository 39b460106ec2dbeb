#pragma once
// The bare-GL side of the benchmarks: a separable GLSL 3.30 program of one stage made straight
// through GL, so the engine's own shader path is not measured on that side. A program that does
// not link ends the benchmark with its log.
#include <3d/vx_glApi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>

namespace vxtest
{
inline GLuint bare_program(GLenum stage, const char *text)
{
  std::string src = std::string("#version 330\n#extension GL_ARB_separate_shader_objects : require\n") +
                    (stage == GL_VERTEX_SHADER ? "out gl_PerVertex { vec4 gl_Position; };\n" : "") + text;
  const char *s = src.c_str();
  GLuint p = glCreateShaderProgramv(stage, 1, &s);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok)
  {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof(log), nullptr, log);
    fprintf(stderr, "bare program: %s\n", log);
    exit(1);
  }
  return p;
}
} // namespace vxtest
