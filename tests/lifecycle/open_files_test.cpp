#include "lifecycle/open_files.h"

#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

using namespace lifecycle;
using testing::ElementsAre;
using testing::IsEmpty;
using Texts = std::vector<std::string>;

class OpenFiles : public AppTest {
protected:
    ~OpenFiles() override { take_pending_open_oqt_paths(); }
};

TEST_F(OpenFiles, CollectsTemplatePathsAndLocalFileUrls) {
    for (const auto& [argument, paths] : std::vector<std::pair<std::string, Texts>>{
             {"/Data/Tpl.OQT", {"/Data/Tpl.OQT"}},
             {" \"\"/a b.oqt\" ", {"/a b.oqt"}},
             {"sub/a.oqt", {"/cwd/sub/a.oqt"}},
             {"file:///data/My%20%E5%9C%B0.oqt", {"/data/My 地.oqt"}},
             {"file://localhost/a.oqt?x#y", {"/a.oqt"}},
             {"FILE:/a.oqt", {"/cwd/FILE:/a.oqt"}},
             {"file://server/share/a.oqt", {}},
             {"file:///%FF.oqt", {}},
             {"file:///a%00.oqt", {}},
             {"report.oqt.txt", {}},
             {"/data/.oqt", {}},
             {"a.oqs", {}},
             {" \"\" ", {}},
         }) {
        EXPECT_EQ(collect_oqt_paths(Texts{"/bin/program.oqt", argument, argument}, "/cwd"), paths) << argument;
        EXPECT_EQ(take_pending_open_oqt_paths(), paths) << argument;
    }
}

TEST_F(OpenFiles, ASecondLaunchAnnouncesOnlyWhatIsNotPending) {
    const Texts argv{"orbiquill", "a.oqt"};
    const Event announced{"orbiquill-open-oqt", {{"paths", {"/there/a.oqt"}}}};

    on_second_instance(app, argv, "/there");
    EXPECT_THAT(
        log.lines(),
        ElementsAre(R"([lifecycle][WARN] 【单例】检测到第二实例启动请求；cwd=/there; argv=["orbiquill", "a.oqt"])",
                    R"([lifecycle][INFO] 派发 orbiquill-open-oqt: ["/there/a.oqt"])"));
    on_second_instance(app, argv, "/there");
    EXPECT_THAT(events.all(), ElementsAre(announced));

    EXPECT_THAT(take_pending_open_oqt_paths(), ElementsAre("/there/a.oqt"));
    EXPECT_THAT(take_pending_open_oqt_paths(), IsEmpty());
    on_second_instance(app, argv, "/there");
    EXPECT_THAT(events.all(), ElementsAre(announced, announced));
}

TEST_F(OpenFiles, PathsStayPendingWhenTheEventCannotBeSent) {
    const auto broken = app.listen([](std::string_view, const Json&) { throw std::runtime_error("gone"); });
    on_second_instance(app, Texts{"orbiquill", "/a.oqt"}, "/");

    EXPECT_EQ(log.count("[WARN] 派发 orbiquill-open-oqt 失败: gone"), 1u);
    EXPECT_THAT(take_pending_open_oqt_paths(), ElementsAre("/a.oqt"));
}

}  // namespace
}  // namespace orbiquill::test
