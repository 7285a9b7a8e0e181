#pragma once
// Secrets never reach a log: log-in tokens, session ids and passwords that
// arrive in arguments, links and files are written as "***".

#include <string>
#include <vector>

// Masks the value after every "token=", "sess_id=", "password=", "secret="
// and "api_key=" (any case, any character also percent-encoded as a link's
// reader decodes it: "to%6Ben=" is a token; "access_token=" is masked too) and the
// password of a URL's user information ("user:***@host"). A value runs to
// the next '&', '#', '|', "%7C", ',', ';', quote, blank or line end: rather
// too much than too little. A word "user:password@host" without a scheme
// (also after an option's '=') has its password masked as well.
std::string maskSecrets(const std::string& text);

// Masks a command line's arguments: each as maskSecrets does, and the value
// of every option whose name says it holds a secret (it names a password,
// token, secret, key, session, credential or cookie, or is "-p" or "--pw"), whether given as
// "--password=value", "--password value" in one argument, "-pvalue", or as
// the word after "--password".
std::vector<std::string> maskArguments(const std::vector<std::string>& arguments);
