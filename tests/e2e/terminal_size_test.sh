#!/bin/bash
# The installer in terminals of other sizes (tmux): a resize repaints the
# whole screen; a terminal smaller than 80 x 25, at the start or later, is
# asked to grow, then the user is asked to enlarge it until it is large
# enough; Esc quits with exit status 1 and the terminal as it was found.
source "$(dirname "$0")/lib.sh"
zdk_init "$@"
zdk_require_tmux

W=$ZDK_WORK
perl -e 'for $i (0 .. 1999) { print chr(($i % 94) + 33), chr(($i * 37 + 1) & 0x7F) }' > "$W/image.bin"
printf 'screen "image.bin"\nwait\ntext 0 24 0x1E "second screen"\nwait\n' > "$W/t.zds"
zdk_build "$W/t.zds" "$W/t.installer"
zdk_sim_screen "$W/t.installer" "$W/first"
zdk_sim_screen "$W/t.installer" "$W/second" --keys Enter

request() { echo "This installer needs a terminal of at least 80 x 25 characters; this one is $1 x $2. Enlarge it, or press Esc to quit."; }
# The rows below the 25 of the screen, and the columns beside it, are blank.
expect_blank_around() {
  local rows
  rows=$(zdk_capture)
  [ "$(printf '%s\n' "$rows" | head -n 25 | cut -c81- | tr -d ' \n')" = "" ] || zdk_fail "text beside the screen"
  [ "$(printf '%s\n' "$rows" | sed -n '26,$p' | tr -d ' \n')" = "" ] || zdk_fail "text below the screen"
}
# The first screen shows; a key goes on to the second, Esc ends the run.
expect_the_run_goes_on() {
  zdk_wait_rows "$W/first.rows"
  zdk_wait_attrs "$W/first.attrs"
  zdk_keys Enter
  zdk_wait_rows "$W/second.rows"
  zdk_keys Escape
  zdk_expect_exit 2
  zdk_expect_stty_restored
}
# What someone else wrote meanwhile: only a repaint covers it.
scribble() { printf '\033[H\033[2Jscribbled over' > "$(zdk_pane_tty)"; zdk_wait_screen '^scribbled over$'; }

zdk_tmux_start 80 25

zdk_case "resized to 100 x 30 during a key wait: everything drawn again, beside and below blank"
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
scribble
zdk_resize 100 30
zdk_wait_rows "$W/first.rows"
zdk_wait_attrs "$W/first.attrs"
expect_blank_around

zdk_case "then to 80 x 24: the request to enlarge it, kept up to date"
zdk_resize 79 30
zdk_wait_text "$(request 79 30)"
zdk_resize 80 24
zdk_wait_text "$(request 80 24)"
[ "$(zdk_capture_joined | grep -v '^$')" = "$(request 80 24)" ] || zdk_fail "more than the request on the terminal"

zdk_case "back to 80 x 25: the screen again, and the key wait goes on"
zdk_resize 80 25
expect_the_run_goes_on

zdk_case "too small during the run, then Esc: exit 1, the request stays, terminal restored"
zdk_launch "$W/t.installer"
zdk_wait_rows "$W/first.rows"
zdk_resize 80 24
zdk_wait_text "$(request 80 24)"
zdk_keys x  # dropped: typed at a screen nobody could see
zdk_keys Escape
zdk_expect_exit 1
zdk_expect_stty_restored
zdk_wait_screen '^\$'
[ "$(zdk_capture_joined | head -n 2)" = "$(request 80 24)
\$" ] || zdk_fail "the shell does not go on under the request"
[ "$(zdk_pane_flag wrap_flag)" = 1 ] || zdk_fail "autowrap not back on"
zdk_resize 80 25

zdk_case "started at 80 x 24: asked to grow (CSI 8;25;80t), then the user; enlarged, it runs"
zdk_resize 80 24
zdk_tmux pipe-pane -O "cat > '$W/sent'"
zdk_launch "$W/t.installer"
zdk_wait_text "$(request 80 24)"
zdk_resize 80 25
expect_the_run_goes_on
# The pipe gets the pane's output as tmux reads it: waited for, not read once.
_sent() { grep -qF "$1" "$W/sent"; }
zdk_wait_until "the request to grow in the output" -- _sent $'\e[8;25;80t'
# Every frame hides the cursor while it draws and shows it afterwards: the
# three frames (two screens and the stop's) and nothing left hidden.
_cursor_shown_after_every_frame() {
  local hidden shown
  hidden=$(grep -aoF $'\e[?25l' "$W/sent" | wc -l)
  shown=$(grep -aoF $'\e[?25h' "$W/sent" | wc -l)
  [ "$hidden" -ge 3 ] && [ "$shown" -ge "$hidden" ]
}
zdk_wait_until "every frame to show the cursor again" -- _cursor_shown_after_every_frame
zdk_tmux pipe-pane

zdk_case "started at 79 x 30; Esc: exit 1, nothing drawn, terminal restored"
zdk_resize 79 30
zdk_launch "$W/t.installer"
zdk_wait_text "$(request 79 30)"
zdk_keys Escape
zdk_expect_exit 1
zdk_expect_stty_restored
[ "$(head -n 1 "$ZDK_RUN/stdout")" = "$(head -n 1 "$W/first.sim")" ] || zdk_fail "no banner"
[ "$(wc -l < "$ZDK_RUN/stdout")" = 1 ] || zdk_fail "more than the banner: $(cat "$ZDK_RUN/stdout")"
zdk_capture | grep -q 'second screen' && zdk_fail "the installer drew on a small terminal"
zdk_wait_screen '^\$'

zdk_done
