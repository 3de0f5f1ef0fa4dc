// The OpenGL 3.3 core entry points the renderer and the shader presets use,
// loaded through SDL_GL_GetProcAddress (ogl_LoadFunctions).
#pragma once

#include <GL/glcorearb.h>

// Lists the OpenGL functions once as pairs of pointer type and name, so that code needing one
// thing per function can be produced by expanding the list with a macro passed as X. Here it
// expands into the members of GlFunctions, and drawing code calls through the global gl, as in
// gl.glClear. The pointers have to be loaded with a current context before the first such call. A
// new function takes one more X line with its PFN type from glcorearb.h. Lines before the last end
// in a backslash, and a // comment among them would swallow what follows.
#define TWK_GL_FUNCTIONS(X)                                        \
  X(PFNGLGETSTRINGPROC, glGetString)                               \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                           \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                           \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                     \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                           \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                             \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                       \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                       \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                       \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                     \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                           \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                             \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                       \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                             \
  X(PFNGLBUFFERDATAPROC, glBufferData)                             \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                   \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                   \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)             \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)           \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)   \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
  X(PFNGLCREATESHADERPROC, glCreateShader)                         \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                         \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                       \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                           \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                 \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                         \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                         \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                       \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                       \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                           \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)               \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)             \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)               \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                               \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                               \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                               \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                               \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                 \
  X(PFNGLVIEWPORTPROC, glViewport)                                 \
  X(PFNGLCLEARCOLORPROC, glClearColor)                             \
  X(PFNGLCLEARPROC, glClear)                                       \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                             \
  X(PFNGLREADPIXELSPROC, glReadPixels)                             \
  X(PFNGLENABLEPROC, glEnable)                                     \
  X(PFNGLDISABLEPROC, glDisable)                                   \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                               \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)             \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                   \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)

// One function pointer per list entry, under the plain OpenGL name. Being members, the names need
// no linked OpenGL symbols and do not clash with prototypes a GL header may declare.
struct GlFunctions {
// Turns one pair into a member declaration: X(PFNGLCLEARPROC, glClear) becomes "PFNGLCLEARPROC
// glClear;". The macro is dropped after use so that it does not leak into files that include this
// header.
#define TWK_GL_MEMBER(type, name) type name;
  TWK_GL_FUNCTIONS(TWK_GL_MEMBER)
#undef TWK_GL_MEMBER
};
// Shared by all users of the header, so it holds one set of pointers at a time. On some platforms
// the addresses belong to the context they were queried from, so a new context calls for a new
// load.
extern GlFunctions gl;

// Loads every entry point of the current context; false when one is missing.
bool ogl_LoadFunctions();
// The context's version is at least major.minor.
bool ogl_IsVersionGEQ(int major, int minor);
