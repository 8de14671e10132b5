// The functions of cairo (libcairo.so.2) and FreeType (libfreetype.so.6) that the page renderer and
// its tests call, loaded on first use (library.h): only a run that renders a page pays for them and
// for the twenty libraries cairo pulls in (pixman, fontconfig, libpng, X11 ...). To call another
// one, add its line here with the declaration from the header and what it gives when the library
// is missing. Without cairo every constructor gives null and every status an error, which the
// writers report as the render's failure.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "runtime/lazy/library.h"

#define CAIRO_FN(fail, ret, name, params, args) KZ7_LAZY_FORWARD(cairo, fail, ret, name, params, args)
#define CAIRO_VOID(name, params, args) KZ7_LAZY_FORWARD_VOID(cairo, name, params, args)
#define FT_FN(fail, ret, name, params, args) KZ7_LAZY_FORWARD(freetype, fail, ret, name, params, args)

extern "C" {

CAIRO_FN(nullptr, cairo_t *, cairo_create, (cairo_surface_t *target), (target))
CAIRO_VOID(cairo_destroy, (cairo_t *cr), (cr))
CAIRO_VOID(cairo_fill, (cairo_t *cr), (cr))
CAIRO_VOID(cairo_font_face_destroy, (cairo_font_face_t *font_face), (font_face))
CAIRO_FN(CAIRO_STATUS_NO_MEMORY, cairo_status_t, cairo_font_face_set_user_data, (cairo_font_face_t *font_face, const cairo_user_data_key_t *key, void *user_data, cairo_destroy_func_t destroy), (font_face, key, user_data, destroy))
CAIRO_FN(nullptr, cairo_font_options_t *, cairo_font_options_create, (void), ())
CAIRO_VOID(cairo_font_options_destroy, (cairo_font_options_t *options), (options))
CAIRO_VOID(cairo_font_options_set_hint_metrics, (cairo_font_options_t *options, cairo_hint_metrics_t hint_metrics), (options, hint_metrics))
CAIRO_VOID(cairo_font_options_set_hint_style, (cairo_font_options_t *options, cairo_hint_style_t hint_style), (options, hint_style))
CAIRO_FN(nullptr, cairo_font_face_t *, cairo_ft_font_face_create_for_ft_face, (FT_Face face, int load_flags), (face, load_flags))
CAIRO_VOID(cairo_glyph_free, (cairo_glyph_t *glyphs), (glyphs))
CAIRO_FN(nullptr, cairo_surface_t *, cairo_image_surface_create, (cairo_format_t format, int width, int height), (format, width, height))
CAIRO_FN(nullptr, unsigned char *, cairo_image_surface_get_data, (cairo_surface_t *surface), (surface))
CAIRO_FN(0, int, cairo_image_surface_get_stride, (cairo_surface_t *surface), (surface))
CAIRO_VOID(cairo_matrix_init_identity, (cairo_matrix_t *matrix), (matrix))
CAIRO_VOID(cairo_matrix_init_scale, (cairo_matrix_t *matrix, double sx, double sy), (matrix, sx, sy))
CAIRO_VOID(cairo_paint, (cairo_t *cr), (cr))
CAIRO_FN(nullptr, cairo_surface_t *, cairo_pdf_surface_create, (const char *filename, double width_in_points, double height_in_points), (filename, width_in_points, height_in_points))
CAIRO_FN(nullptr, cairo_surface_t *, cairo_pdf_surface_create_for_stream, (cairo_write_func_t write_func, void *closure, double width_in_points, double height_in_points), (write_func, closure, width_in_points, height_in_points))
CAIRO_VOID(cairo_pdf_surface_set_metadata, (cairo_surface_t *surface, cairo_pdf_metadata_t metadata, const char *utf8), (surface, metadata, utf8))
CAIRO_VOID(cairo_pdf_surface_set_size, (cairo_surface_t *surface, double width_in_points, double height_in_points), (surface, width_in_points, height_in_points))
CAIRO_VOID(cairo_rectangle, (cairo_t *cr, double x, double y, double width, double height), (cr, x, y, width, height))
CAIRO_VOID(cairo_restore, (cairo_t *cr), (cr))
CAIRO_VOID(cairo_save, (cairo_t *cr), (cr))
CAIRO_VOID(cairo_scale, (cairo_t *cr, double sx, double sy), (cr, sx, sy))
CAIRO_FN(nullptr, cairo_scaled_font_t *, cairo_scaled_font_create, (cairo_font_face_t *font_face, const cairo_matrix_t *font_matrix, const cairo_matrix_t *ctm, const cairo_font_options_t *options), (font_face, font_matrix, ctm, options))
CAIRO_VOID(cairo_scaled_font_destroy, (cairo_scaled_font_t *scaled_font), (scaled_font))
CAIRO_VOID(cairo_scaled_font_text_extents, (cairo_scaled_font_t *scaled_font, const char *utf8, cairo_text_extents_t *extents), (scaled_font, utf8, extents))
CAIRO_FN(CAIRO_STATUS_NO_MEMORY, cairo_status_t, cairo_scaled_font_text_to_glyphs, (cairo_scaled_font_t *scaled_font, double x, double y, const char *utf8, int utf8_len, cairo_glyph_t **glyphs, int *num_glyphs, cairo_text_cluster_t **clusters, int *num_clusters, cairo_text_cluster_flags_t *cluster_flags), (scaled_font, x, y, utf8, utf8_len, glyphs, num_glyphs, clusters, num_clusters, cluster_flags))
CAIRO_VOID(cairo_set_operator, (cairo_t *cr, cairo_operator_t op), (cr, op))
CAIRO_VOID(cairo_set_scaled_font, (cairo_t *cr, const cairo_scaled_font_t *scaled_font), (cr, scaled_font))
CAIRO_VOID(cairo_set_source_rgb, (cairo_t *cr, double red, double green, double blue), (cr, red, green, blue))
CAIRO_VOID(cairo_show_glyphs, (cairo_t *cr, const cairo_glyph_t *glyphs, int num_glyphs), (cr, glyphs, num_glyphs))
CAIRO_VOID(cairo_show_page, (cairo_t *cr), (cr))
CAIRO_VOID(cairo_show_text_glyphs, (cairo_t *cr, const char *utf8, int utf8_len, const cairo_glyph_t *glyphs, int num_glyphs, const cairo_text_cluster_t *clusters, int num_clusters, cairo_text_cluster_flags_t cluster_flags), (cr, utf8, utf8_len, glyphs, num_glyphs, clusters, num_clusters, cluster_flags))
CAIRO_FN(CAIRO_STATUS_NO_MEMORY, cairo_status_t, cairo_status, (cairo_t *cr), (cr))
CAIRO_FN("cairo cannot be loaded", const char *, cairo_status_to_string, (cairo_status_t status), (status))
CAIRO_VOID(cairo_surface_destroy, (cairo_surface_t *surface), (surface))
CAIRO_VOID(cairo_surface_finish, (cairo_surface_t *surface), (surface))
CAIRO_VOID(cairo_surface_flush, (cairo_surface_t *surface), (surface))
CAIRO_FN(CAIRO_STATUS_NO_MEMORY, cairo_status_t, cairo_surface_status, (cairo_surface_t *surface), (surface))
CAIRO_FN(CAIRO_STATUS_NO_MEMORY, cairo_status_t, cairo_surface_write_to_png, (cairo_surface_t *surface, const char *filename), (surface, filename))
CAIRO_FN(nullptr, cairo_font_face_t *, cairo_toy_font_face_create, (const char *family, cairo_font_slant_t slant, cairo_font_weight_t weight), (family, slant, weight))

FT_FN(FT_Err_Cannot_Open_Resource, FT_Error, FT_Init_FreeType, (FT_Library * alibrary), (alibrary))
FT_FN(FT_Err_Cannot_Open_Resource, FT_Error, FT_New_Face,
      (FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface),
      (library, filepathname, face_index, aface))
FT_FN(FT_Err_Invalid_Face_Handle, FT_Error, FT_Done_Face, (FT_Face face), (face))

}  // extern "C"
