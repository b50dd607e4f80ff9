// Vertex-to-fragment interface shared by both shader pairs: everything in world space.
#ifndef MESH_VARYINGS_GLSL
#define MESH_VARYINGS_GLSL

#ifdef MESH_VERTEX_STAGE
#define MESH_VARYING out
#else
#define MESH_VARYING in
#endif

layout(location = 0) MESH_VARYING vec3 vWorldPosition;
layout(location = 1) MESH_VARYING vec3 vWorldNormal;
layout(location = 2) MESH_VARYING vec3 vWorldTangent;
layout(location = 3) MESH_VARYING vec3 vWorldBinormal;
layout(location = 4) MESH_VARYING vec2 vTexcoord;
#ifdef MESH_MATERIAL_VARYINGS
// The library's own pair also passes the vertex colour and the second texture coordinate set.
layout(location = 5) MESH_VARYING vec4 vColor;
layout(location = 6) MESH_VARYING vec2 vTexcoord1;
#endif

#endif  // MESH_VARYINGS_GLSL
