// Body shared by both vertex shaders: model to world by the draw's rotation, then to clip space.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inTangent;
layout(location = 3) in vec3 inBinormal;
layout(location = 4) in vec2 inTexcoord;

void main() {
  vec4 worldPosition = draw.world * vec4(inPosition, 1.0);
  // draw.world is a pure rotation, so it carries normals without an inverse transpose.
  mat3 rotation = mat3(draw.world);
  vWorldPosition = worldPosition.xyz;
  vWorldNormal = rotation * inNormal;
  vWorldTangent = rotation * inTangent;
  vWorldBinormal = rotation * inBinormal;
  vTexcoord = inTexcoord;
  gl_Position = frame.projection * (frame.view * worldPosition);
}
