// Times the GEGL operation dotwise:halftone on an image GEGL has loaded:
// renders of the operation alone (from a buffer to a buffer, a fresh graph
// each time, so that no cache answers), and the engine's one call on the same
// pixels, which is the work the operation wraps. scripts/benchmark.sh sets
// GEGL_PATH and compares both with whole runs of dotwise.
//
//   gegl_bench IMAGE REPEATS [PROPERTY=VALUE...]
// prints "operation SECONDS engine SECONDS", medians of REPEATS.
#include <gegl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gegl/HalftoneEngine.h"
#include "gegl/SettingsFields.h"
#include "gegl/WorkingFormat.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

GeglBuffer* Load(const char* path) {
    GeglBuffer* buffer = nullptr;
    GeglNode* graph = gegl_node_new();
    GeglNode* load = gegl_node_new_child(graph, "operation", "gegl:load", "path", path, nullptr);
    GeglNode* sink = gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &buffer, nullptr);
    gegl_node_link(load, sink);
    gegl_node_process(sink);
    g_object_unref(graph);
    return buffer;
}

// PROPERTY=VALUE set as the property's type reads it.
bool SetProperty(GeglNode* node, const std::string& assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = assignment.substr(0, equals), text = assignment.substr(equals + 1);
    GParamSpec* spec = gegl_node_find_property(node, name.c_str());
    if (spec == nullptr) return false;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    if (G_IS_PARAM_SPEC_INT(spec)) {
        g_value_set_int(&value, std::atoi(text.c_str()));
    } else if (G_IS_PARAM_SPEC_BOOLEAN(spec)) {
        g_value_set_boolean(&value, text == "true");
    } else if (G_IS_PARAM_SPEC_DOUBLE(spec)) {
        g_value_set_double(&value, std::atof(text.c_str()));
    } else if (G_IS_PARAM_SPEC_ENUM(spec)) {
        const GEnumValue* entry = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(spec)->enum_class, text.c_str());
        if (entry == nullptr) return false;
        g_value_set_enum(&value, entry->value);
    } else {
        return false;
    }
    gegl_node_set_property(node, name.c_str(), &value);
    g_value_unset(&value);
    return true;
}
// The operation's settings, read back from its properties.
HalftoneSettings SettingsOf(GeglNode* node) {
    HalftoneSettings settings = DefaultHalftoneSettings();
    for (const SettingsField& field : SettingsFields()) {
        GValue value = G_VALUE_INIT;
        gegl_node_get_property(node, field.name.c_str(), &value);
        double number = 0.0;
        if (G_VALUE_HOLDS_INT(&value)) number = g_value_get_int(&value);
        else if (G_VALUE_HOLDS_BOOLEAN(&value)) number = g_value_get_boolean(&value);
        else if (G_VALUE_HOLDS_DOUBLE(&value)) number = g_value_get_double(&value);
        else if (G_VALUE_HOLDS_ENUM(&value)) number = g_value_get_enum(&value);
        SetFieldValue(&settings, field, number);
        g_value_unset(&value);
    }
    return settings;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: gegl_bench IMAGE REPEATS [PROPERTY=VALUE...]\n", stderr);
        return 2;
    }
    gegl_init(&argc, &argv);
    GeglBuffer* source = Load(argv[1]);
    if (source == nullptr) {
        std::fprintf(stderr, "gegl_bench: cannot load %s\n", argv[1]);
        return 1;
    }
    const int repeats = std::max(1, std::atoi(argv[2]));
    HalftoneSettings settings{};
    std::vector<double> operation, engine;
    for (int r = 0; r < repeats; ++r) {
        GeglBuffer* result = nullptr;
        GeglNode* graph = gegl_node_new();
        GeglNode* input = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", source, nullptr);
        GeglNode* halftone = gegl_node_new_child(graph, "operation", "dotwise:halftone", nullptr);
        GeglNode* sink = gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &result, nullptr);
        for (int a = 3; a < argc; ++a)
            if (!SetProperty(halftone, argv[a])) {
                std::fprintf(stderr, "gegl_bench: cannot set %s\n", argv[a]);
                return 2;
            }
        gegl_node_link_many(input, halftone, sink, nullptr);
        const auto start = std::chrono::steady_clock::now();
        gegl_node_process(sink);
        operation.push_back(Seconds(start));
        if (r == 0) settings = SettingsOf(halftone);
        g_object_unref(result);
        g_object_unref(graph);
    }

    // The engine alone on the pixels in the operation's working format.
    const WorkingFormat working = WorkingFormatFor(gegl_buffer_get_format(source));
    const GeglRectangle area = *gegl_buffer_get_extent(source);
    std::vector<guchar> pixels(size_t(area.width) * size_t(area.height) *
                               size_t(babl_format_get_bytes_per_pixel(working.format)));
    for (int r = 0; r < repeats; ++r) {
        gegl_buffer_get(source, &area, 1.0, working.format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        const auto start = std::chrono::steady_clock::now();
        HalftoneInPlace(settings, BufferInFormat(working, pixels.data(), area, area.x, area.y));
        engine.push_back(Seconds(start));
    }
    std::printf("operation %.4f engine %.4f\n", Median(operation), Median(engine));
    g_object_unref(source);
    gegl_exit();
    return 0;
}
