// Body shared by both vertex shaders: model to world by the draw's world matrix, then to clip
// space.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inTangent;
layout(location = 3) in vec3 inBinormal;
layout(location = 4) in vec2 inTexcoord;
#ifdef MESH_MATERIAL_VARYINGS
layout(location = 5) in vec4 inColor;
layout(location = 6) in vec2 inTexcoord1;
#endif

void main() {
  vec4 worldPosition = draw.world * vec4(inPosition, 1.0);
  // Tangents follow the surface, so the linear part carries them. A normal needs the inverse
  // transpose to stay at right angles under a non-uniform scale; the cofactor matrix is that up to
  // the determinant, which is positive (the library refuses mirroring scales) and which the pixel
  // shader's normalisation removes.
  mat3 linear = mat3(draw.world);
  mat3 cofactor = mat3(cross(linear[1], linear[2]), cross(linear[2], linear[0]),
                       cross(linear[0], linear[1]));
  vWorldPosition = worldPosition.xyz;
  vWorldNormal = cofactor * inNormal;
  vWorldTangent = linear * inTangent;
  vWorldBinormal = linear * inBinormal;
  vTexcoord = inTexcoord;
#ifdef MESH_MATERIAL_VARYINGS
  vColor = inColor;
  vTexcoord1 = inTexcoord1;
#endif
  gl_Position = frame.projection * (frame.view * worldPosition);
#ifdef MESH_POINT_SIZE
  gl_PointSize = 1.0;
#endif
}
