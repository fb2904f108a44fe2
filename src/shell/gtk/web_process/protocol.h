// The messages between a window's view and the module that WebKit loads into its web process (replies.cpp). The page's
// side, `__orbiquillReply`, is in webkit_channel.js.
#pragma once

namespace orbiquill::shell::web_process {

// From the module, once its page exists: large replies may come to it.
inline constexpr const char* kDirectReplies = "orbiquill:direct-replies";
// To the module: a reply, followed by its id. Its text, with a terminating zero, is in the one file that comes with the
// message: a sealed file in memory, which the module maps where it is. When the reply has arrays that the page may read
// later (deferred_arrays.h), the message's parameters say where they are (kDeferredArrays), and the file holds after
// the reply's zero the text without them, with a zero of its own.
inline constexpr const char* kReplyPrefix = "orbiquill:reply:";
// The parameters: where in the file the text without the arrays begins; the ways to the arrays, as a JSON array of
// `DeferredArray::path`; and where each array begins and ends in the reply, two numbers for each.
inline constexpr const char* kDeferredArrays = "(tsat)";
// What the module calls on the page with the id and the value.
inline constexpr const char* kReceiver = "__orbiquillReply";

}  // namespace orbiquill::shell::web_process
