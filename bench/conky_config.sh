# shellcheck shell=bash
# The conky that the cost benchmarks set beside the gauge: a strip of the same size and place
# showing the same two rates of $NS_IF, kept above, out of the taskbar, once a second.
conky_config()
{
    cat <<CONF
conky.config = {
    out_to_x = true, out_to_console = false, background = false,
    own_window = true, own_window_type = 'normal', own_window_title = 'conky-bench',
    own_window_argb_visual = true, own_window_argb_value = 204, own_window_transparent = false,
    own_window_colour = 'ffffff',
    own_window_hints = 'undecorated,above,skip_taskbar,skip_pager',
    double_buffer = true, update_interval = 1, total_run_times = 0,
    net_avg_samples = 1, no_buffers = true,
    use_xft = true, font = 'DejaVu Sans:bold:pixelsize=16', default_color = '202020',
    draw_shades = false, draw_outline = false, draw_borders = false,
    alignment = 'top_left', gap_x = 2200, gap_y = 100, minimum_width = 260, minimum_height = 34,
};
conky.text = [[\${downspeed $NS_IF}  |  \${upspeed $NS_IF}   KIVOZANT]];
CONF
}
