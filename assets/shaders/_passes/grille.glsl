// Aperture grille and vignette on a picture already at screen size: columns
// of red, green and blue phosphor stripes, and corners that fall off a little.
#pragma parameter GRILLE_STRENGTH "Stripe strength" 0.25 0.0 1.0
#pragma parameter VIGNETTE "Corner fall-off" 0.2 0.0 1.0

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
uniform vec2 InputSize;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float GRILLE_STRENGTH;
uniform float VIGNETTE;
#else
#define GRILLE_STRENGTH 0.25
#define VIGNETTE 0.2
#endif

void main() {
  vec3 colour = texture(Texture, tex).rgb;
  int column = int(mod(gl_FragCoord.x, 3.0));
  vec3 stripe = vec3(column == 0 ? 1.0 : 0.0, column == 1 ? 1.0 : 0.0, column == 2 ? 1.0 : 0.0);
  vec3 mask = mix(vec3(1.0), stripe * 1.5 + 0.25, GRILLE_STRENGTH);
  vec2 uv = tex * TextureSize / InputSize;   // 0..1 over the picture
  vec2 from_centre = uv - 0.5;
  float fall = 1.0 - VIGNETTE * dot(from_centre, from_centre) * 2.0;
  FragColor = vec4(colour * mask * fall, 1.0);
}
#endif
