// Sharp pixels: each source pixel stays one flat colour on screen, and only a
// band about one screen pixel wide at its edges blends into the neighbour, so
// a scale that is not a whole number gives neither uneven pixels nor blur.
// Needs linear filtering on its input.
#pragma parameter SHARP_EDGE "Edge blend (screen pixels)" 1.0 0.5 3.0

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
uniform vec2 InputSize;
uniform vec2 OutputSize;
#ifdef PARAMETER_UNIFORM
uniform float SHARP_EDGE;
#else
#define SHARP_EDGE 1.0
#endif

void main() {
  vec2 pos = tex * TextureSize;              // in source pixels
  vec2 cell = floor(pos);
  vec2 from_centre = pos - cell - 0.5;       // -0.5 .. 0.5
  vec2 per_pixel = max(OutputSize / InputSize, vec2(1.0));
  // Half the blend band, in source pixels; the colour is flat inside it.
  vec2 band = min(vec2(0.5), 0.5 * SHARP_EDGE / per_pixel);
  vec2 edge = clamp((abs(from_centre) - (0.5 - band)) / (2.0 * band), 0.0, 1.0);
  vec2 offset = sign(from_centre) * 0.5 * edge;
  FragColor = vec4(texture(Texture, (cell + 0.5 + offset) / TextureSize).rgb, 1.0);
}
#endif
