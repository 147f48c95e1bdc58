// GEGL's own view of glintfx:displace, loaded from its module as GEGL loads any
// operation: one property per value of each of the client's displacement
// settings, with the client's default and range, and the frame counter.
#include <gegl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client/settings.h"

namespace {

using glint::client::DisplacementRows;
using glint::client::DisplacementSettings;

// GEGL's global state lives for the whole test run: it is started before the first test and shut
// down after the last, so the tests share one set of loaded operations.
class Gegl : public testing::Environment {
  public:
    void SetUp() override {
        // GEGL_PATH replaces GEGL's folder: the operation's, then GEGL's own.
        setenv("GEGL_PATH", GLINTFX_GEGL_PATH, 1);
        // GEGL_PATH has to be set by now, because GEGL looks for its modules while it starts.
        gegl_init(nullptr, nullptr);
    }
    void TearDown() override { gegl_exit(); }
};
// The initializer runs before main, so the environment is registered before the tests start;
// googletest owns the object and deletes it.
testing::Environment* const kGegl = testing::AddGlobalTestEnvironment(new Gegl);

// The value names of the settings of several values, in the client's order.
const std::map<std::string, std::vector<std::string>> kComponents = {
    {"amplitude", {"u", "v"}},
    {"offset", {"u", "v"}},
    {"drift", {"ux", "uy", "vx", "vy"}},
    {"scale", {"ux", "uy", "ut", "vx", "vy", "vt"}}};

struct PropertyRange {
    // 64 bits hold the limits of both a gint and a guint property without a change of sign.
    int64_t lo, hi, def;
};

std::map<std::string, PropertyRange> OperationProperties() {
    std::map<std::string, PropertyRange> properties;
    guint count = 0;
    // The array belongs to the caller and is freed below; the specs it points to stay GEGL's.
    GParamSpec** props = gegl_operation_list_properties("glintfx:displace", &count);
    for (guint i = 0; i < count; ++i) {
        GParamSpec* p = props[i];
        if (G_IS_PARAM_SPEC_INT(p)) {
            const GParamSpecInt* s = G_PARAM_SPEC_INT(p);
            properties[p->name] = {s->minimum, s->maximum, s->default_value};
        } else if (G_IS_PARAM_SPEC_UINT(p)) {
            const GParamSpecUInt* s = G_PARAM_SPEC_UINT(p);
            properties[p->name] = {s->minimum, s->maximum, s->default_value};
        } else {
            // The failure does not end the loop, so every property of another type is named in one
            // run.
            ADD_FAILURE() << p->name << " is neither gint nor guint";
        }
    }
    g_free(props);
    return properties;
}

TEST(GeglProperties, AreTheClientsSettings) {
    ASSERT_TRUE(gegl_has_operation("glintfx:displace"));
    std::map<std::string, PropertyRange> properties = OperationProperties();
    const DisplacementSettings defaults;
    for (const auto& row : DisplacementRows()) {
        int64_t values[8];
        const size_t n = row.get(defaults, values);
        if (std::string(row.name) == "rect") continue;  // GEGL's region of interest
        std::vector<std::string> names;
        auto parts = kComponents.find(row.name);
        if (parts == kComponents.end()) {
            names.push_back(row.name);
        } else {
            // The names below index values, so a setting that gains or loses a value stops the
            // test here.
            ASSERT_EQ(parts->second.size(), n) << row.name;
            for (const std::string& part : parts->second)
                names.push_back(std::string(row.name) + "-" + part);
        }
        // Names and values pair by position: for drift, names[2] is "drift-vx" and is checked
        // against values[2].
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            auto property = properties.find(names[i]);
            ASSERT_NE(property, properties.end());
            EXPECT_EQ(property->second.lo, row.lo);
            EXPECT_EQ(property->second.hi, row.hi);
            EXPECT_EQ(property->second.def, values[i]);
            // What has been matched is removed, so whatever is left at the end has no setting
            // behind it.
            properties.erase(property);
        }
    }
    // This check comes first because operator[] would insert a missing entry with zeros, which
    // would pass both checks below.
    ASSERT_EQ(properties.count("frame"), 1u);
    EXPECT_EQ(properties["frame"].def, 0);
    EXPECT_EQ(properties["frame"].lo, 0);
    properties.erase("frame");
    EXPECT_TRUE(properties.empty()) << properties.begin()->first << " is not a setting";
}

// Amplitude and offset move where pixels are read from, not the area covered: even an offset of 40
// on a crop 20 high must leave the box alone.
TEST(GeglProperties, BoundingBoxIsTheInputs) {
    GeglNode* graph = gegl_node_new();
    GeglNode* color = gegl_node_new_child(graph, "operation", "gegl:color", nullptr);
    // The crop gives the unbounded color plane a finite box. Its numbers are written as doubles
    // because variadic arguments are not converted to the property's type.
    GeglNode* crop = gegl_node_new_child(graph, "operation", "gegl:crop", "x", 3.0, "y", 4.0,
                                         "width", 50.0, "height", 20.0, nullptr);
    GeglNode* displace = gegl_node_new_child(graph, "operation", "glintfx:displace", "amplitude-u",
                                             12, "offset-v", 40, nullptr);
    gegl_node_link_many(color, crop, displace, nullptr);
    const GeglRectangle box = gegl_node_get_bounding_box(displace);
    EXPECT_EQ(box.x, 3);
    EXPECT_EQ(box.y, 4);
    EXPECT_EQ(box.width, 50);
    EXPECT_EQ(box.height, 20);
    g_object_unref(graph);
}

}  // namespace
