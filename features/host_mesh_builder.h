// Assembles a mesh entry by entry and serialises it into the "N64MESHB"
// version 1 blob that host_mesh_load reads: duplicate textures and materials
// are shared, triangles are grouped into display lists as they arrive, and
// the skeleton is checked before writing. An allocation failure in an add
// operation marks the builder failed (finishing then reports it); a failed
// finish leaves the builder unchanged.
#pragma once

#include <cstddef>

#include "features/host_mesh.h"

struct HostMeshBuilder;

HostMeshBuilder *host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder *b);

// texels: width x height words 0xAARRGGBB, row by row. Index, or -1.
int host_mesh_builder_add_texture(HostMeshBuilder *b, u16 width, u16 height, u8 wrap_s, u8 wrap_t,
                                  u8 mask_s, u8 mask_t, const u32 *texels);
// Colours as host_mesh_rgba values; null stores opaque white. Without
// HOST_MESH_MAT_TEXTURE the stored texture is -1. Index, or -1.
int host_mesh_builder_add_material(HostMeshBuilder *b, u32 flags, i32 texture, const u32 *colour_a,
                                   const u32 *colour_b);
int host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name);
// Appends to the current display list; 1, or 0.
int host_mesh_builder_add_triangle(HostMeshBuilder *b, u32 material,
                                   const HostMeshVertex vertices[3]);
// The parent is checked when finishing (it may name a later limb).
int host_mesh_builder_add_limb(HostMeshBuilder *b, i32 parent, i32 display_list,
                               const float translation[3], const float rest_rotation[3]);
// rotations: count triples (x, y, z degrees), one per limb.
int host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float offset[3],
                               const float *rotations, u32 count);
void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale);
u32 host_mesh_builder_texture_count(const HostMeshBuilder *b);
u32 host_mesh_builder_material_count(const HostMeshBuilder *b);
u32 host_mesh_builder_triangle_count(const HostMeshBuilder *b);
u32 host_mesh_builder_display_list_count(const HostMeshBuilder *b);
u32 host_mesh_builder_limb_count(const HostMeshBuilder *b);
// 1 with a new blob (release it with free) and its size; 0 with a static
// message on failure.
int host_mesh_builder_finish(HostMeshBuilder *b, u8 **blob, size_t *size, const char **message);
