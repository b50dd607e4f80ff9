#version 450
#extension GL_GOOGLE_include_directive : require
#define MESH_VERTEX_STAGE
#define MESH_MATERIAL_VARYINGS
#include "library_interface.glsl"
#include "mesh_varyings.glsl"
#include "mesh_transform.vert.glsl"
