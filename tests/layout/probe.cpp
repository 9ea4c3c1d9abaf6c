// [declare]-free probe loaded with -lib: "layout-probe dump FILE" writes, for every open patch
// and each of its subpatches, the host's own rectangle of every box and comment and the end
// points of every connection, exactly as the editor draws them (gobj_getrect and the line
// traverser), so that the layout check measures what the user sees, not an estimate of it.
extern "C" {
#include <m_pd.h>
#include <m_imp.h>
#include <g_canvas.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

static t_class *probe_class;

static void dump_canvas(FILE *f, t_canvas *c, const std::string &path) {
    // Boxes have no size until their texts are laid out, which the editor does.
    if (!c->gl_editor) canvas_create_editor(c);
    int font = glist_getfont(c);
    std::fprintf(f, "canvas %s\nfont %d %d %d\n", path.c_str(), font, sys_zoomfontwidth(font, 1, 0),
                 sys_zoomfontheight(font, 1, 0));
    int index = 0;
    for (t_gobj *y = c->gl_list; y; y = y->g_next, ++index) {
        int x1, y1, x2, y2;
        gobj_getrect(y, c, &x1, &y1, &x2, &y2);
        t_object *ob = pd_checkobject(&y->g_pd);
        char *text = nullptr;
        int length = 0;
        if (ob && ob->te_binbuf) binbuf_gettext(ob->te_binbuf, &text, &length);
        for (int i = 0; i < length; ++i)
            if (text[i] == '\n') text[i] = ' ';  // one line per item
        std::string cls = class_getname(pd_class(&y->g_pd));  // "file which" has a space
        for (char &ch : cls)
            if (ch == ' ') ch = '_';
        std::fprintf(f, "item %d %s %d %d %d %d %d %d %d %.*s\n", index, cls.c_str(), ob ? ob->te_type : -1, x1, y1, x2, y2,
                     ob ? obj_ninlets(ob) : 0, ob ? obj_noutlets(ob) : 0, length, text ? text : "");
        if (text) freebytes(text, length);
    }
    // The traverser leaves the wire ends of a closed window unset: place them as it does for
    // an open one, outlet or inlet k of n at k/(n-1) of the box's width less one nub.
    t_linetraverser t;
    linetraverser_start(&t, c);
    while (linetraverser_next(&t)) {
        int ax1, ay1, ax2, ay2, bx1, by1, bx2, by2;
        gobj_getrect(&t.tr_ob->ob_g, c, &ax1, &ay1, &ax2, &ay2);
        gobj_getrect(&t.tr_ob2->ob_g, c, &bx1, &by1, &bx2, &by2);
        int out = ax1, in = bx1;
        if (t.tr_nout > 1) out += (ax2 - ax1 - IOWIDTH) * t.tr_outno / (t.tr_nout - 1);
        if (t.tr_nin > 1) in += (bx2 - bx1 - IOWIDTH) * t.tr_inno / (t.tr_nin - 1);
        std::fprintf(f, "cord %d %d %d %d %d %d %d %d\n", canvas_getindex(c, &t.tr_ob->ob_g),
                     t.tr_outno, canvas_getindex(c, &t.tr_ob2->ob_g), t.tr_inno, out + IOMIDDLE,
                     ay2, in + IOMIDDLE, by1);
    }
    index = 0;
    for (t_gobj *y = c->gl_list; y; y = y->g_next, ++index)
        if (pd_class(&y->g_pd) == canvas_class)
            dump_canvas(f, reinterpret_cast<t_canvas *>(y), path + "/" + std::to_string(index));
}

static void probe_dump(t_object *, t_symbol *file) {
    FILE *f = std::fopen(file->s_name, "w");
    if (!f) {
        pd_error(nullptr, "layout-probe: %s: can't write", file->s_name);
        return;
    }
    for (t_canvas *c = pd_getcanvaslist(); c; c = c->gl_next)
        dump_canvas(f, c, c->gl_name->s_name);
    std::fclose(f);
}

EXPORT void layout_probe_setup() {
    probe_class = class_new(gensym("layout-probe"), nullptr, nullptr, sizeof(t_object),
                            CLASS_PD, A_NULL);
    class_addmethod(probe_class, reinterpret_cast<t_method>(probe_dump), gensym("dump"),
                    A_SYMBOL, A_NULL);
    pd_bind(&reinterpret_cast<t_object *>(pd_new(probe_class))->ob_pd, gensym("layout-probe"));
}
