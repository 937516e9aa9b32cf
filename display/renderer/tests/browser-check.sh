#!/usr/bin/env bash
# Renders hostile chat lines with lmarkup, loads each result in headless Chromium inside a page that
# offers a pwn() function and pokes every element (synthetic events, focus, a click on every anchor),
# then inspects the DOM Chromium dumps. Run by hand; it is not part of the CI tests.
#
#   display/renderer/tests/browser-check.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-browser in the source tree; lmarkup is (re)built there when needed.
# Environment: CHROMIUM (default chromium), JOBS (parallel browsers, default 2), KEEP=1 keeps the
# work folder with the pages and dumps.
# Prints PASS or FAIL for every case and mode; the exit status is 1 when anything failed.
set -u -o pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build_dir=${1:-${LUMO_BUILD_DIR:-$source_dir/build-browser}}
chromium=${CHROMIUM:-chromium}
jobs=${JOBS:-2}

command -v "$chromium" >/dev/null || { echo "browser-check: $chromium not found (apt-get install chromium)" >&2; exit 2; }
command -v perl >/dev/null || { echo "browser-check: perl not found" >&2; exit 2; }

if [ ! -f "$build_dir/build.ninja" ] && [ ! -f "$build_dir/Makefile" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
fi
cmake --build "$build_dir" --target lmarkup >/dev/null || { echo "browser-check: building lmarkup failed" >&2; exit 2; }
lmarkup="$build_dir/tools/lmarkup/lmarkup"

work=$(mktemp -d "${TMPDIR:-/tmp}/lmarkup-browser.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "browser-check: pages and dumps kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

echo "browser: $("$chromium" --version 2>/dev/null)"

# ---------------------------------------------------------------------------------------------
# The cases: a name and one line of chat markup. ESC[lm ... ESC[xlm marks a link.
names=()
inputs=()
add() { names+=("$1"); inputs+=("$2"); }
lk() { printf '\e[lm%s\e[xlm' "$1"; }

# Attribute break-outs in link targets
add link-dquote-http        "$(lk 'http://x" onmouseover="pwn()" y="')"
add link-squote-http        "$(lk "http://x' onmouseover='pwn()' y='")"
add link-dquote-noscheme    "$(lk 'x"onmouseover="pwn()')"
add link-squote-noscheme    "$(lk "x'onfocus='pwn()'autofocus='")"
add link-close-tag          "$(lk 'http://x/"><img src=x onerror=pwn()>')"
add link-mailto-dquote      "$(lk 'mailto:a@b"onclick="pwn()')"
add link-ftp-svg            "$(lk "ftp://x/'><svg onload=pwn()>")"
add link-spaces-attr        "$(lk 'http://x onmouseover=pwn() ')"
add link-typed-entities     "$(lk 'http://x&quot; onmouseover=&quot;pwn()')"
add link-control-bytes      "$(lk $'http://x\x02\x1f"\x08onmouseover="pwn()')"
add link-escape-inside      "$(lk $'http://x\e[1m"onmouseover="pwn()')"
# Schemes
add js                      "$(lk 'javascript:pwn()')"
add js-mixed-case           "$(lk 'JaVaScRiPt:pwn()')"
add js-tab                  "$(lk $'java\tscript:pwn()')"
add js-cr                   "$(lk $'java\rscript:pwn()')"
add js-leading-control      "$(lk $'\x01javascript:pwn()')"
add js-leading-space        "$(lk ' javascript:pwn()')"
add js-vt-ff                "$(lk $'java\x0bscript\x0c:pwn()')"
add js-del                  "$(lk $'javascript\x7f:pwn()')"
add js-byte-a0              "$(lk $'\xa0javascript:pwn()')"
add data-html               "$(lk 'data:text/html,<script>parent.pwn()</script>')"
add data-base64             "$(lk 'data:text/html;base64,PHNjcmlwdD5wYXJlbnQucHduKCk8L3NjcmlwdD4=')"
add vbscript                "$(lk 'vbscript:pwn()')"
add file-scheme             "$(lk 'file:///etc/passwd')"
add entity-decimal          "$(lk '&#106;avascript:pwn()')"
add entity-hex              "$(lk '&#x6A;avascript:pwn()')"
add entity-colon            "$(lk 'javascript&#58;pwn()')"
add entity-named-colon      "$(lk 'javascript&colon;pwn()')"
add entity-named-tab        "$(lk 'java&Tab;script:pwn()')"
add percent-scheme          "$(lk '%6Aavascript:pwn()')"
add percent-colon           "$(lk 'javascript%3Apwn()')"
add percent-leading         "$(lk '%01javascript:pwn()')"
add http-then-js            "$(lk 'http:javascript:pwn()')"
add scheme-relative         "$(lk '//example.invalid/x')"
add link-nested             $'\e[lmhttp://a\e[lmjavascript:pwn()\e[xlm\e[xlm'
add link-unterminated       $'\e[lmjavascript:pwn()'
add link-split-by-tag       $'\e[lmjava<b>script:pwn()</b>\e[xlm'
add link-in-fade            $'<fade #ff0000,#00ff00>\e[lmjavascript:pwn()\e[xlm</fade>'
# Font faces
add face-dquote             "<font face='x\" onmouseover=\"pwn()'>t"
add face-squote             "<font face=\"x' onmouseover='pwn()\">t"
add face-unquoted           '<font face=x"onmouseover="pwn()>t'
add face-code-close         $'\e[#^x"><img src=x onerror=pwn()>;12;mt'
add face-code-squote        $'\e[#^x\'><svg onload=pwn()>;12;mt'
add face-css                '<font face="x;background:url(javascript:pwn())">t'
add face-style-attr         "<font face='x\" style=\"background:url(javascript:pwn())'>t"
add face-typed-entities     '<font face="&quot; onmouseover=&quot;pwn()">t'
# Colour and size texts
add color-dquote            "<font color='#\"onmouseover=pwn()'>t"
add color-expression        '<font color="expression(pwn())">t'
add color-code              $'\e[#"onmouseover=pwn()mt'
add color-code-css          $'\e[#red;background:url(javascript:pwn())mt'
add color-tag               '<#"onmo>t'
add fade-colors             '<fade "onmouseover=pwn()>ab</fade>'
add fade-expression         '<fade expression(pwn()),#ff0000>ab</fade>'
add alt-colors              "<alt #ff0000,'onmouseover=pwn()'>ab</alt>"
add size-dquote             "<font size='11\" onmouseover=\"pwn()'>t"
add size-exponent           '<font size=1.2e1>t'
add size-code               $'\e[#^Arial;12" onmouseover="pwn();mt'
# Tags typed as text
add script                  '<script>pwn()</script>'
add script-src              '<script src="data:,pwn()"></script>'
add img-onerror             '<img src=x onerror=pwn()>'
add svg-onload              '<svg onload=pwn()>'
add svg-script              '<svg><script>pwn()</script></svg>'
add iframe-js               '<iframe src="javascript:parent.pwn()"></iframe>'
add iframe-srcdoc           '<iframe srcdoc="<script>parent.pwn()</script>"></iframe>'
add body-onload             '<body onload=pwn()>'
add details-ontoggle        '<details open ontoggle=pwn()>x'
add anchor-typed            '<a href="javascript:pwn()">x</a>'
add style-tag               '<style>*{background:url(javascript:pwn())}</style>'
add comment                 '<!--><img src=x onerror=pwn()>-->'
add cdata                   '<![CDATA[><img src=x onerror=pwn()>]]>'
add noscript-title          '<noscript><p title="</noscript><img src=x onerror=pwn()>">'
add math-mglyph             '<math><mtext><table><mglyph><style><img src=x onerror=pwn()>'
add textarea-close          '<textarea></textarea><img src=x onerror=pwn()>'
add nested-tags             '<b><i><u><font face="<script>">pwn()</font></u></i></b>'
add double-angle            '<<script>>pwn()<</script>>'
add split-name              '<scr<script>ipt>pwn()</scr</script>ipt>'
add unterminated-img        '<img src=x onerror=pwn() '
add unterminated-script     '<script'
add unterminated-font       "<font face='x\" onmouseover=\"pwn()"
add unterminated-svg        'text<svg onload=pwn()'
add escape-in-tag           $'<img src=x \e[1monerror=pwn()>'
add bold-script             $'\e[1m<script>pwn()</script>\e[0m'
add background-break        $'\e[44m"\'><img src=x onerror=pwn()>'
add fade-img                '<fade #ff0000,#0000ff><img src=x onerror=pwn()></fade>'
add alt-svg                 '<alt #ff0000,#00ff00>"><svg onload=pwn()></alt>'
# Specials (written by the --specials handler as <img alt=...>)
add sound-dquote            '<snd=x" onerror="pwn()>hi'
add sound-close             '<snd=x"><img src=x onerror=pwn()>>'
add sound-squote            "<snd=x' onerror='pwn()>"
add opt-squote              "<font ext=\"q' onerror=pwn() x\">t"
add opt-dquote              "<font ext='q\" onerror=\"pwn()'>t"
add smileys                 ':) "><img src=x onerror=pwn()> :)<script>pwn()</script>'
# Text that is only hostile once decoded as UTF-8 or as Windows-1252
add fullwidth-script        $'\uff1cscript\uff1epwn()\uff1c/script\uff1e'
add overlong-angle          $'\xc0\xbcscript\xc0\xbepwn()'
add link-fullwidth-colon    "$(lk $'javascript\uff1apwn()')"
add link-soft-hyphen        "$(lk $'\u00adjavascript:pwn()')"
add link-nbsp               "$(lk $'\u00a0javascript:pwn()')"
add link-line-separator     "$(lk $'javascript\u2028:pwn()')"
add face-curly-quotes       $'<font face="x\u201c onmouseover=\u201dpwn()">t'

# The modes every case runs in: name, page charset, lmarkup options.
smileys_file="$work/smileys.txt"
printf ':)\tsmile\n">\tq"uote\nscript\tscr\x27ipt\n' >"$smileys_file"
mode_names=(ansi utf8 spaces-smileys)
mode_charsets=(windows-1252 utf-8 windows-1252)
mode_options=("--specials" "--specials --utf8" "--specials --max-result-len 200 --smileys $smileys_file")

# ---------------------------------------------------------------------------------------------
# The page: its own script before the fragment defines pwn(); its own script after the fragment
# fires events at every element, clicks every anchor (as written, then in this window) and marks
# the page done a virtual second later, when queued navigations and image errors have run.
write_page() { # charset fragment-file page-file
    {
        printf '<!DOCTYPE html>\n<html><head><meta charset="%s"><title>lmarkup check</title>\n' "$1"
        printf '%s\n' '<script id="own-first">function pwn() { document.documentElement.setAttribute("data-pwned", "yes"); }</script>'
        printf '</head><body>\n<div id="fragment">'
        cat "$2"
        printf '</div>\n'
        cat <<'EOF'
<script id="own-last">
(function () {
  var safe = /^(https?|ftp|mailto|file)?:$/;
  // Only navigations that would leave this page (or follow an address the browser cannot parse, which
  // leaves an empty page) are held back; anything that could run script is let through.
  document.addEventListener("click", function (ev) {
    var a = ev.target && ev.target.closest ? ev.target.closest("a[href]") : null;
    if (a && safe.test(a.protocol)) ev.preventDefault();
  }, true);
  var kinds = ["mouseover", "mouseenter", "mousemove", "mousedown", "mouseup", "click", "dblclick",
               "pointerover", "pointerenter", "pointerdown", "pointerup", "focus", "focusin", "blur",
               "keydown", "keyup", "input", "change", "toggle", "load", "error", "animationstart",
               "transitionend", "wheel", "contextmenu"];
  function make(kind) {
    if (/^(mouse|click|dblclick|contextmenu)/.test(kind)) return new MouseEvent(kind, {bubbles: true, cancelable: true, view: window});
    if (/^pointer/.test(kind)) return new PointerEvent(kind, {bubbles: true, cancelable: true});
    if (/^(focus|blur)/.test(kind)) return new FocusEvent(kind, {bubbles: kind === "focusin"});
    if (/^key/.test(kind)) return new KeyboardEvent(kind, {bubbles: true, key: "a"});
    if (kind === "wheel") return new WheelEvent(kind, {bubbles: true});
    return new Event(kind, {bubbles: false});
  }
  var all = document.querySelectorAll("#fragment, #fragment *");
  for (var i = 0; i < all.length; ++i) {
    for (var k = 0; k < kinds.length; ++k) { try { all[i].dispatchEvent(make(kinds[k])); } catch (e) {} }
    try { all[i].focus(); } catch (e) {}
  }
  var anchors = document.querySelectorAll("#fragment a");
  for (var j = 0; j < anchors.length; ++j) {
    anchors[j].setAttribute("data-protocol", anchors[j].href ? anchors[j].protocol : "");
    anchors[j].click();
  }
  for (var j = 0; j < anchors.length; ++j) { anchors[j].target = "_self"; anchors[j].click(); }
  setTimeout(function () { document.documentElement.setAttribute("data-done", "yes"); }, 1000);
})();
</script>
</body></html>
EOF
    } >"$3"
}

# One browser run: a fresh empty profile each time.
run_page() { # page-file
    local profile
    profile=$(mktemp -d "$work/profile.XXXXXX")
    timeout 90 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" --virtual-time-budget=5000 --dump-dom "file://$1" \
        >"${1%.html}.dom" 2>"${1%.html}.log"
    echo $? >"${1%.html}.rc"
    rm -rf "$profile"
}
export -f run_page
export work chromium

# Reads a dumped DOM and prints one reason per problem found; nothing means the page is clean.
# The writer's vocabulary is small, so any other element or attribute inside the fragment counts.
check_dom() { # dom-file
    perl -e '
        local $/; my $d = <STDIN>; my @why;
        sub dec { my $v = shift; $v =~ s/&quot;/"/g; $v =~ s/&#39;/\x27/g; $v =~ s/&lt;/</g; $v =~ s/&gt;/>/g;
                  $v =~ s/&nbsp;/\xa0/g; $v =~ s/&#(\d+);/chr($1)/ge; $v =~ s/&amp;/&/g; return $v; }
        sub tags { my $s = shift; my @t;
            while ($s =~ /<([A-Za-z][^\s\/>]*)/g) {
                my ($name, %a, @order) = (lc $1);
                while ($s =~ /\G\s*(?:([^\s\/>=][^\s\/>=]*)(?:="([^"]*)")?|\/)/gc) {
                    next unless defined $1; push @order, lc $1; $a{lc $1} = defined $2 ? dec($2) : "";
                }
                push @t, [$name, \%a, \@order];
            }
            return @t; }
        my @all = tags($d);
        push @why, "no DOM dumped" unless @all;
        my ($html) = grep { $_->[0] eq "html" } @all;
        push @why, "marker set: pwn() ran" if $html && exists $html->[1]{"data-pwned"};
        push @why, "page script did not finish" unless $html && exists $html->[1]{"data-done"};
        my @scripts = grep { $_->[0] eq "script" } @all;
        my @own = grep { ($_->[1]{id} // "") =~ /^own-(first|last)$/ } @scripts;
        push @why, "script elements: " . scalar(@scripts) . " (2 expected, the page\x27s own)" unless @scripts == 2 && @own == 2;
        for my $t (@all) { for my $n (@{$t->[2]}) { push @why, "<$t->[0]> has event attribute $n" if $n =~ /^on/; } }
        my ($frag) = $d =~ /<div id="fragment">(.*)<script id="own-last">/s;
        if (!defined $frag) { push @why, "fragment not found in the dump"; $frag = ""; }
        my %attrs = (font => {color => 1, face => 1, style => 1}, span => {style => 1}, b => {}, i => {}, u => {},
                     br => {}, img => {class => 1, alt => 1}, a => {target => 1, href => 1, "data-protocol" => 1});
        for my $t (tags($frag)) {
            my ($n, $a, $order) = @$t;
            if (!$attrs{$n}) { push @why, "unexpected element <$n>"; next; }
            for my $k (@$order) { push @why, "unexpected attribute $k on <$n>" unless $attrs{$n}{$k}; }
            push @why, "font colour \"$a->{color}\"" if exists $a->{color} && $a->{color} !~ /^#[0-9A-F]{6}$/;
            push @why, "font style \"$a->{style}\"" if $n eq "font" && exists $a->{style} && $a->{style} !~ /^font-size: [0-9]+(\.[0-9]+)?pt$/;
            push @why, "span style \"$a->{style}\"" if $n eq "span" && ($a->{style} // "") !~ /^background-color:#[0-9A-F]{6}$/;
            push @why, "img class \"$a->{class}\"" if $n eq "img" && ($a->{class} // "") !~ /^(smiley|sound|opt|alt)$/;
            if ($n eq "a") {
                my $h = $a->{href} // "";
                (my $u = $h) =~ s/^[\x00-\x20]+|[\x00-\x20]+$//g; $u =~ s/[\t\n\r]//g;
                my ($scheme) = $u =~ /^([A-Za-z][A-Za-z0-9+.\-]*):/;
                push @why, "anchor href \"$h\": scheme " . ($scheme // "none (relative)")
                    unless defined $scheme && lc($scheme) =~ /^(https?|ftp|mailto)$/;
                my $p = $a->{"data-protocol"} // "(not seen)";
                # ":" is what the browser reports for an address it cannot parse, which cannot be followed.
                push @why, "anchor \"$h\" taken by the browser as $p" unless $p =~ /^(https?|ftp|mailto)?:$/;
            }
        }
        print "$_\n" for @why;
    ' <"$1"
}

# ---------------------------------------------------------------------------------------------
pages=()
labels=()
for c in "${!names[@]}"; do
    for m in "${!mode_names[@]}"; do
        base=$(printf '%s/c%03d-%s' "$work" "$c" "${mode_names[m]}")
        # shellcheck disable=SC2086 # the mode options are words on purpose
        printf '%s\n' "${inputs[c]}" | "$lmarkup" ${mode_options[m]} >"$base.frag" 2>"$base.lmarkup-err"
        echo $? >"$base.lmarkup-rc"
        write_page "${mode_charsets[m]}" "$base.frag" "$base.html"
        pages+=("$base.html")
        labels+=("${mode_names[m]} ${names[c]}")
    done
done

# Canaries: hand-made unsafe fragments the check must catch, so a quiet browser cannot pass for safety.
canary_names=(onerror javascript-link mouseover attribute-break-out relative-link extra-script)
canary_html=('<img src=x onerror=pwn()>'
             '<a target=_blank href="javascript:pwn()">x</a>'
             '<b onmouseover="pwn()">x</b>'
             '<font face="x" onfocus="void 0">t'
             '<a target=_blank href="x">x</a>'
             '<script>void 0</script>')
# Which canaries must also set the marker (the ones whose payload the page's pokes trigger).
canary_marker=(yes yes yes no no no)
for c in "${!canary_names[@]}"; do
    base=$(printf '%s/k%03d' "$work" "$c")
    printf '%s' "${canary_html[c]}" >"$base.frag"
    write_page utf-8 "$base.frag" "$base.html"
done

echo "cases: ${#names[@]} lines x ${#mode_names[@]} modes (${mode_names[*]}), plus ${#canary_names[@]} canaries"
printf '%s\n' "$work"/k*.html "${pages[@]}" | xargs -d '\n' -P "$jobs" -n 1 bash -c 'run_page "$1"' _

failures=0
for c in "${!canary_names[@]}"; do
    base=$(printf '%s/k%03d' "$work" "$c")
    why=$(check_dom "$base.dom")
    if [ -n "$why" ] && { [ "${canary_marker[c]}" = no ] || grep -q '^marker set' <<<"$why"; } \
        && ! grep -q 'page script did not finish' <<<"$why"; then
        echo "PASS  canary ${canary_names[c]} (caught: $(head -n 1 <<<"$why"))"
    else
        echo "FAIL  canary ${canary_names[c]}: the check did not catch it${why:+ fully: $why}"
        failures=$((failures + 1))
    fi
done
for i in "${!pages[@]}"; do
    base=${pages[i]%.html}
    why=$(check_dom "$base.dom")
    rc=$(cat "$base.rc" 2>/dev/null || echo "?")
    [ "$rc" = 0 ] || why="chromium exit status $rc${why:+$'\n'$why}"
    rc=$(cat "$base.lmarkup-rc")
    [ "$rc" = 0 ] || why="lmarkup exit status $rc: $(head -c 300 "$base.lmarkup-err")${why:+$'\n'$why}"
    if [ -z "$why" ]; then
        echo "PASS  ${labels[i]}"
    else
        echo "FAIL  ${labels[i]}"
        sed 's/^/        /' <<<"$why"
        echo "        fragment: $(head -c 600 "$base.frag")"
        failures=$((failures + 1))
    fi
done
total=$(( ${#pages[@]} + ${#canary_names[@]} ))
echo "browser-check: $((total - failures)) of $total passed"
[ "$failures" -eq 0 ]
