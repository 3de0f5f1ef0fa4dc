#if defined(VERTEX)
#pragma parameter Gain "gain" 5.0 0.0 1.0
in vec4 VertexCoord;
#include "fuzz.glsl"
void main() { gl_Position = VertexCoord; }
#elif defined(FRAGMENT)
out vec4 FragColor;
void main() { FragColor = vec4(1.0); }
#endif
