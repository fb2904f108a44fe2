// What a page in the real webview can and cannot do.
#include <fmt/format.h>
#include <signal.h>

#include "support/conda_prefix.h"
#include "support/headless.h"
#include "support/volume_fixture.h"
#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

// The single pair of braces takes the file's path through fmt::format. The path goes in as it is,
// so it must need no escaping in a URI or in XML.
constexpr std::string_view kRecentFile = R"(
    <xbel version="1.0" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
      <bookmark href="file://{}" modified="2025-01-31T08:05:09Z">
        <info><metadata owner="http://freedesktop.org"><mime:mime-type type="text/plain"/></metadata></info>
      </bookmark>
    </xbel>)";

class PageTest : public DesktopTest {
protected:
    // Makes a program that appends its argument to `opened` the user's handler for web, mail and phone addresses.
    void install_url_handler() const {
        const auto applications = home.path() / ".local/share/applications";
        // The script appends, so addresses opened one after another each keep their own line.
        put_file(home.path() / "handler.sh", "echo \"$1\" >> ~/opened\n");
        // Exec goes through sh, so the script needs no executable bit, and %u hands it one address
        // per start.
        put_file(applications / "handler.desktop", "[Desktop Entry]\nType=Application\nName=Handler\nExec=sh " +
                                                       home.path().string() + "/handler.sh %u\n");
        // Each scheme gets a line of its own, such as x-scheme-handler/tel=handler.desktop for
        // phone numbers.
        std::string defaults = "[Default Applications]\n";
        for (const std::string scheme : {"http", "https", "mailto", "tel"}) {
            defaults += "x-scheme-handler/" + scheme + "=handler.desktop\n";
        }
        put_file(home.path() / ".config/mimeapps.list", defaults);
    }

    // The handler is a process of its own that may finish after the page's call, hence the
    // polling. A file that does not exist yet counts as empty. The newline in the search keeps an
    // address from matching the start of a longer one.
    bool was_opened(const std::string& url) const {
        return eventually([&] { return read_file(home.path() / "opened").value_or("").find(url + '\n') != url.npos; });
    }
};

// The page reports in the order of its script, and the expectations below read the reports in that
// same order. A refused command comes back as an object with ok and error, so it can be reported
// like an answer.
TEST_F(PageTest, CallsResolveAndRejectThroughTheTransport) {
    DesktopApp app(R"(
        report([Object.isFrozen(transport), Object.keys(transport), transport.platform, windowLabel, isSecureContext,
                transport.drawsBackdropBlur]);
        report(await invoke('get_app_version'));
        report(await invoke('no_such_command'));
        report(await invoke('plugin:window|set_min_size', { value: { width: 1, height: 1 } }));
        report(await invoke('show_system_notification', { title: 'no', body: 'session bus' }));)");

    // Without graphics devices the engine draws no blur, and the page is told so.
    const bool gpu = fs::exists("/dev/dri");
    // The list of keys is compared as an array, so their order counts too. The open place in the
    // text takes true or false from gpu.
    EXPECT_THAT(app.next_report(),
                IsJson(fmt::format(R"([true,["platform","windowLabel","drawsBackdropBlur","invoke","onEvent"],)"
                                   R"("linux","main",true,{}])",
                                   gpu)));
    EXPECT_THAT(app.next_report(), IsJson(R"({"ok":true,"value":"0.4.0-beta.1"})"));
    EXPECT_THAT(app.next_report(), IsJson(R"({"ok":false,"error":"Command no_such_command not found"})"));
    EXPECT_EQ(app.next_report()["error"], "Command plugin:window|set_min_size not allowed by ACL");
    // The wording of the message is left open; it only must not be empty.
    EXPECT_THAT(app.next_report()["error"],
                IsJson(testing::MatchesRegex(R"(\{"success":false,"code":"INTERNAL_ERROR","message":"[^"]+"\})")));
}

TEST_F(PageTest, ATextCutInsideACharacterStillArrives) {
    // The globe takes two UTF-16 units, so slice(0, 2) keeps the a and half of a surrogate pair.
    // UTF-8 cannot express that half, and the replacement character U+FFFD takes its place.
    DesktopApp app("report(await invoke('patch_settings', { patch: { language: 'a🌍'.slice(0, 2) } }));");
    EXPECT_EQ(app.next_report()["value"]["language"], "a\uFFFD");
}

// A language of some megabytes comes back in the answer, beyond ASCII at both ends. `arrival` reports how the page
// was handed the last answer.
std::string large_replies(std::string_view arrival) {
    // The script is a format string, so its own braces are doubled, while those in `arrival` stay
    // single because it is an argument. The last request goes to the message handler directly,
    // past invoke, so `handed` is the raw form that invoke would otherwise have turned into a
    // value.
    return fmt::format(R"(
        const language = '沙箱' + 'x'.repeat(3 << 20) + '🌍';
        for (let call = 0; call < 2; ++call) {{
          const {{ value }} = await invoke('patch_settings', {{ patch: {{ language }} }});
          report([value.language === language, value.language.length]);
        }}
        const request = JSON.stringify({{ command: 'patch_settings', args: {{ patch: {{ language }} }} }});
        const handed = await window.webkit.messageHandlers.orbiquill.postMessage(request);
        {})",
                       arrival);
}

// With its module loaded into the web process, the application hands over a large reply as a
// string that begins with '#', and the page has a function for reading replies. The test that runs
// a lone copy of the program covers the other way, by address.
TEST_F(PageTest, LargeRepliesArriveWholeAsValuesThatTheWebProcessRead) {
    DesktopApp app(large_replies("report([handed.startsWith('#'), typeof window.__orbiquillReply]);"));

    for (int call = 0; call < 2; ++call) {
        // The length is counted in UTF-16 units: two Chinese characters take one each, the run of
        // x takes 3145728 and the globe takes two, which makes 3145732.
        EXPECT_THAT(app.next_report(), IsJson(fmt::format("[true,{}]", (3 << 20) + 4)));
    }
    EXPECT_THAT(app.next_report(), IsJson(R"([true,"function"])"));
}

TEST_F(PageTest, TheLargeArraysOfAReplyAreReadWhenThePageFirstGetsThemAndTheWholeIsTheAnswer) {
    // Three environments whose records take hundreds of kilobytes, and a small one, on a volume of their own: a
    // scan's answer of more than a megabyte.
    VolumeFixture volume;
    // The mount below names the same device numbers, 254 and 0, as the block device, which ties
    // the folder to that disk.
    const auto stick = volume.folder("media/u/USB");
    volume.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
    volume.mount({.major = 254, .minor = 0, .mount_path = stick, .fs_type = "ext4", .source = "/dev/vda"});
    for (const char* name : {"a", "b", "c"}) {
        const CondaPrefix environment(stick / "Orbiquill/envs" / name);
        // The names run from package-0000 to package-1499 and the versions from 1.0.0 to 1.0.1499,
        // so a lost or swapped record shows in the comparison.
        for (int n = 0; n < 1500; ++n) environment.package(fmt::format("package-{:04}", n), "1.0." + std::to_string(n));
    }
    CondaPrefix(stick / "Orbiquill/envs/small").package("zlib", "1.3");
    const Json args = {{"args", {{"volumeName", stick.string()}}}};
    // The same scan without a window gives the answer that the page's copy is compared with at the
    // end. Its size is asserted, since a smaller fixture could pass without ever producing a large
    // reply.
    const auto answer = Headless().call("scan_conda_environments_cmd", args);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_GT(answer->dump().size(), 1U << 20);

    // The script looks at property descriptors because these show a getter without running it, so
    // kinds() causes no read itself. Reading environments[1] turns its getter into a plain value,
    // and the second read gives the same array. Assigning to environments[2] replaces its getter,
    // while environments[0] stays deferred throughout. The second scan is reported untouched, so
    // turning it into JSON has to read all that was deferred.
    DesktopApp app("const args = " + args.dump() + R"(;
        const scan = async () => {
          const { value, error } = await invoke('scan_conda_environments_cmd', args);
          return value ?? error;
        };
        const reply = await scan();
        const environments = reply.installations[0].environments;
        const kinds = () =>
          environments.map((e) => ('get' in Object.getOwnPropertyDescriptor(e, 'packages') ? 'deferred' : 'read'));
        const before = kinds();
        const first = environments[1].packages;
        const again = environments[1].packages;
        const after = kinds();
        environments[2].packages = 'set';
        report([before, first.length, first === again, after, environments[2].packages, kinds()]);
        report(await scan());)");

    // The small environment's records are read with the rest.
    EXPECT_THAT(app.next_report(), IsJson(R"([["deferred","deferred","deferred","read"],1500,true,)"
                                          R"(["deferred","read","deferred","read"],"set",)"
                                          R"(["deferred","read","read","read"]])"));
    // Read through, the whole is the answer, with its members in their order.
    EXPECT_EQ(app.next_report(), *answer);
}

// The counterpart of the test with the web process's module: the values must be just as whole, but
// the raw reply is now an address below /.reply/ that the page fetches.
TEST_F(PageTest, WhereTheWebProcessCannotReadThemLargeRepliesAreFetchedAndOnlyOnce) {
    // The program alone, without what it loads into its web process.
    const auto program = home.path() / "bin/orbiquill-test-page";
    fs::create_directories(program.parent_path());
    // A copy in the temporary home has no module beside it, unlike the program in the build
    // directory.
    fs::copy_file(built_program("orbiquill-test-page"), program);
    // The two calls through invoke fetch their own replies, so `handed` is the address of a third
    // that has not been fetched yet. A rejected fetch becomes the word 'refused', while a body
    // that is not JSON would still fail the script.
    DesktopApp app(large_replies(R"(
        const fetched = async () => fetch(handed).then(async (response) => (await response.json()).ok, () => 'refused');
        report([handed.startsWith('/.reply/'), await fetched(), await fetched()]);)"),
                   {}, program);

    for (int call = 0; call < 2; ++call) {
        EXPECT_THAT(app.next_report(), IsJson(fmt::format("[true,{}]", (3 << 20) + 4)));
    }
    // The first fetch uses the reply up, so the second one to the same address is rejected.
    EXPECT_THAT(app.next_report(), IsJson(R"([true,true,"refused"])"));
}

TEST_F(PageTest, AddressesAndLinksOpenInTheUsersHandler) {
    // The handler has to be in place before the page asks for the first address.
    install_url_handler();
    // The first link is clicked on the bold text inside it, so the anchor has to be found from a
    // child element. The second has no target and relies on the control key alone.
    DesktopApp app(R"js(
        for (const url of ['http://a.test/', 'https://b.test/', 'mailto:c@d.test', 'tel:123']) {
          await call('plugin:opener|open_url', { url });
        }
        fillWith('<a target="_blank" href="https://blank.test/"><b>link</b></a>').firstChild.click();
        fillWith('<a href="https://control.test/">link</a>').dispatchEvent(
          new MouseEvent('click', { ctrlKey: true, bubbles: true, cancelable: true }));
        report(await invoke('plugin:opener|open_url', { url: 'file:///etc/hosts' }));)js");

    // This report ends the script, so all six addresses have been asked for by now. The refused
    // one stands for schemes outside the four that are allowed.
    EXPECT_EQ(app.next_report()["error"], "Not allowed to open url file:///etc/hosts");
    for (const char* url : {"http://a.test/", "https://b.test/", "mailto:c@d.test", "tel:123", "https://blank.test/",
                            "https://control.test/"}) {
        EXPECT_TRUE(was_opened(url)) << url;
    }
}

TEST_F(PageTest, ForeignScriptDoesNotRunAndThePageCannotLeave) {
    // refused() starts to listen before it acts, or it could miss the violation. eval and fetch
    // throw when they are blocked and append does not, so exceptions are dropped and the event
    // alone decides. The navigation part is a chain: the log line about the first refusal sets off
    // the second attempt, and the line about that one makes the page report where it still is.
    DesktopApp app(R"js(
        const refused = async (action) => {
          const violation = next(document, 'securitypolicyviolation');
          try { await action(); } catch {}
          return (await violation).blockedURI;
        };
        const script = Object.assign(document.createElement('script'), { text: 'window.ran = true' });
        report([await refused(() => document.body.append(script)), await refused(() => eval('window.ran = true')),
                await refused(() => fetch('https://localhost/')), window.ran ?? false]);
        await listen('log://log', ({ message }) => {
          if (message.endsWith('已拒绝导航: https://localhost/')) location = '/test.js';
          else if (message.includes('已拒绝导航')) report(location.href);
        });
        location = 'https://localhost/';)js");

    EXPECT_THAT(app.next_report(), IsJson(R"(["inline","eval","https://localhost/",false])"));
    // The second is what dropping a picture or link from another of the application's windows asks for.
    for (const char* refused : {"https://localhost/", "app://orbiquill.invalid/test.js"}) {
        EXPECT_EQ(app.await_log("已拒绝导航: "), refused);
    }
    // Both attempts have failed by now, and the address is still that of the first page.
    EXPECT_EQ(app.next_report(), "app://orbiquill.invalid/index.html");
}

// Both windows run the same script and part by their label. The settings window says it is ready
// only after it has subscribed, so the note cannot come too early. The main window gets the first
// note, unsubscribes and sends a second, which only the settings window sees. That window then
// reports and closes, and its end prompts the main window's report.
TEST_F(PageTest, TwoWindowsShareEventsAndStorage) {
    // The text holds what breaks when a payload is pasted into a script: a quote, a backslash, a
    // line separator, a closing script tag and characters beyond ASCII. A payload that arrives
    // intact is noted as true, a different one as itself.
    DesktopApp app(R"js(
        const text = '"\\\u2028</script>模板😀';
        if (windowLabel === 'settings') {
          const received = [];
          await listen('note', (payload) => received.push(payload === text || payload));
          await listen('done', async () => {
            await report({ settings: received, stored: localStorage.getItem('shared') });
            call('plugin:window|close');
          });
          return emit('ready');
        }
        const received = [];
        const eventId = await listen('note', (payload) => received.push(payload === text || payload));
        await listen('window://destroyed', ({ label }) => report({ main: received, destroyed: label }));
        await listen('ready', async () => {
          await emit('note', text);
          await call('plugin:event|unlisten', { event: 'note', eventId });
          await emit('note', 'later');
          emit('done');
        });
        localStorage.setItem('shared', 'yes');
        call('plugin:webview|create_webview_window', { options: { label: 'settings' } });)js");

    EXPECT_THAT(app.next_report(), IsJson(R"({"settings":[true,"later"],"stored":"yes"})"));
    EXPECT_THAT(app.next_report(), IsJson(R"({"main":[true],"destroyed":"settings"})"));
}

// The script emits before it listens, so a fresh page receives nothing. After the crash the page
// runs it again, and a subscription left from the first run would deliver that early event and
// fill the second report.
TEST_F(PageTest, APageThatCrashedComesBackWithoutItsOldSubscriptions) {
    DesktopApp app(R"(
        const received = [];
        transport.onEvent((event) => received.push(event));
        await emit('stale');
        await listen('stale', () => {});
        report(received);)");
    EXPECT_EQ(app.next_report(), Json::array());
    // Waits until the window is on show, so that the kill hits a running page and not a start
    // still under way.
    Screen::window();

    // Linux keeps only 15 characters of a process name, one fewer than WebKitWebProcess has, so
    // the pattern is a shorter part of it. The parent's id leaves out the web processes of other
    // programs.
    const auto page_process = output_of({"pgrep", "--parent", std::to_string(app.pid()), "WebKitWebProc"}).at(0);
    kill(std::stoi(page_process), SIGKILL);
    app.await_log("[shell][ERROR] 窗口 main 的页面进程异常终止");
    EXPECT_EQ(app.next_report(), Json::array());
}

TEST_F(PageTest, TheFilePickerHandsThePageTheChosenFile) {
    put_file(home.path() / "chosen.oqt", "the template");
    // The list of recent files holds this one entry, so the place of the click in the dialog is
    // known.
    put_file(home.path() / ".local/share/recently-used.xbel",
             fmt::format(kRecentFile, home.path().string() + "/chosen.oqt"));
    // The input stops taking clicks after the first, since a later double click meant for the
    // dialog could reach it and open another one.
    DesktopApp app(R"js(
        const input = fillWith('<input type="file" accept=".oqt">');
        input.onclick = () => (input.style.pointerEvents = 'none');
        await shown();
        report('shown');
        await next(input, 'change');
        report([input.files[0].name, await input.files[0].text()]);)js");
    ASSERT_EQ(app.next_report(), "shown");

    // A real click is needed, because the engine opens a file picker only for a user's gesture.
    xdotool("mousemove --window " + Screen::window() + " 30 15 click 1");
    // The dialog opens on the recently used files, and takes a moment to list them.
    const auto dialog = Screen::window("Select File");
    // The double click is repeated until the dialog is gone. The exit status of xdotool is left
    // aside, as the dialog can close between the check and the click.
    ASSERT_TRUE(eventually([&dialog] {
        Child({"xdotool", "mousemove", "--window", dialog, "300", "45", "click", "--repeat", "2", "1"}).wait();
        return Screen::windows("Select File").empty();
    }));
    EXPECT_THAT(app.next_report(), IsJson(R"(["chosen.oqt","the template"])"));
}

}  // namespace
}  // namespace orbiquill::test
