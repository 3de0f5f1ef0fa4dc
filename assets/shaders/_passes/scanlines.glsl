// Scanlines: every source line is drawn as a beam that is brightest on the
// line's centre and darker between lines; bright lines widen and fill more
// of the gap, as on a picture tube.
#pragma parameter SCANLINE_DARK "Gap darkness" 0.5 0.0 1.0
#pragma parameter SCANLINE_BLOOM "Bright lines widen" 0.4 0.0 1.0

#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 tex;
uniform mat4 MVPMatrix;

void main() {
  gl_Position = MVPMatrix * VertexCoord;
  tex = TexCoord.xy;
}

#elif defined(FRAGMENT)
in vec2 tex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float SCANLINE_DARK;
uniform float SCANLINE_BLOOM;
#else
#define SCANLINE_DARK 0.5
#define SCANLINE_BLOOM 0.4
#endif

void main() {
  float row = tex.y * TextureSize.y;
  float centre = floor(row) + 0.5;
  vec3 colour = texture(Texture, vec2(tex.x, centre / TextureSize.y)).rgb;
  float light = dot(colour, vec3(0.30, 0.59, 0.11));
  float width = mix(0.22, 0.45, clamp(light * SCANLINE_BLOOM * 2.0, 0.0, 1.0));
  float d = (row - centre) / width;
  float beam = exp(-0.5 * d * d);
  // A little gain keeps the average brightness near the plain picture's.
  float gain = 1.0 + 0.35 * SCANLINE_DARK;
  FragColor = vec4(colour * mix(1.0 - SCANLINE_DARK, 1.0, beam) * gain, 1.0);
}
#endif
