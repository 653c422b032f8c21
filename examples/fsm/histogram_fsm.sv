// The state machine under the kernel interface's port names: a thin wrapper, no logic beyond
// splitting the core's single hist port into the interface's read and write sides.
`default_nettype none

module histogram_fsm #(
    parameter int SAMPLE_COUNT = 1000,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_done,
    output logic signed [31:0]         o_end,

    output logic                       o_feature_read_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_read_addr,
    input  wire logic [31:0]           i_feature_read_data,
    output logic                       o_feature_write_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_write_addr,
    output logic      [31:0]           o_feature_write_data,

    output logic                       o_weight_read_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_read_addr,
    input  wire logic [31:0]           i_weight_read_data,
    output logic                       o_weight_write_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_write_addr,
    output logic      [31:0]           o_weight_write_data,

    output logic                       o_hist_read_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_read_addr,
    input  wire logic [31:0]           i_hist_read_data,
    output logic                       o_hist_write_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_write_addr,
    output logic      [31:0]           o_hist_write_data
);
    logic [ADDR_WIDTH-1:0] hist_address;
    logic hist_ce, hist_we;

    histogram_fsm_core #(.SAMPLE_COUNT(SAMPLE_COUNT), .READ_LATENCY(2)) core (
        .ap_clk(i_clk), .ap_rst(i_rst), .ap_start(i_start), .ap_done(o_done), .n(i_n), .ap_return(o_end),
        .feature_address0(o_feature_read_addr), .feature_ce0(o_feature_read_en), .feature_q0(i_feature_read_data),
        .weight_address0(o_weight_read_addr), .weight_ce0(o_weight_read_en), .weight_q0(i_weight_read_data),
        .hist_address0(hist_address), .hist_ce0(hist_ce), .hist_we0(hist_we), .hist_d0(o_hist_write_data),
        .hist_q0(i_hist_read_data)
    );

    assign o_hist_read_en = hist_ce && !hist_we;
    assign o_hist_read_addr = hist_address;
    assign o_hist_write_en = hist_ce && hist_we;
    assign o_hist_write_addr = hist_address;

    // feature and weight are only read.
    assign o_feature_write_en = 1'b0;
    assign o_feature_write_addr = '0;
    assign o_feature_write_data = '0;
    assign o_weight_write_en = 1'b0;
    assign o_weight_write_addr = '0;
    assign o_weight_write_data = '0;
endmodule

`default_nettype wire
