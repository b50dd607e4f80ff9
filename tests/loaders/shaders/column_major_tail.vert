#version 450
// row_major_tail.vert's block with the matrix column-major: four columns of 16 bytes end at 368,
// past sizeof(DrawBlock).
layout(set = 1, binding = 0) uniform DrawBlock {
  vec4 head[19];
  mat4x3 tail;
} draw;
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = vec4(draw.tail * vec4(inPosition, 1.0), 1.0) + draw.head[0]; }
