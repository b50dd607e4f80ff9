#version 330
// The demo's vertex stage (shaders/mesh_transform.vert.glsl) in raylib's attribute and uniform
// names: world space out, the binormal made from glTF's tangent sign as the library makes it.
in vec3 vertexPosition;
in vec3 vertexNormal;
in vec4 vertexTangent;
in vec2 vertexTexCoord;

uniform mat4 mvp;
uniform mat4 matModel;

out vec3 vWorldPosition;
out vec3 vWorldNormal;
out vec3 vWorldTangent;
out vec3 vWorldBinormal;
out vec2 vTexcoord;

void main() {
  vec4 worldPosition = matModel * vec4(vertexPosition, 1.0);
  mat3 linear = mat3(matModel);
  mat3 cofactor = mat3(cross(linear[1], linear[2]), cross(linear[2], linear[0]),
                       cross(linear[0], linear[1]));
  vWorldPosition = worldPosition.xyz;
  vWorldNormal = cofactor * vertexNormal;
  vWorldTangent = linear * vertexTangent.xyz;
  vWorldBinormal = linear * (cross(vertexNormal, vertexTangent.xyz) * vertexTangent.w);
  vTexcoord = vertexTexCoord;
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
