// The kernel circuit with its three memories, and a host port through which a harness loads
// feature, weight and hist before start and reads hist back after done (while the core is idle).
`default_nettype none

module histogram_top #(
    parameter int SAMPLE_COUNT = 1000,
    parameter int HAZARD = 2,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_busy,
    output logic                       o_done,
    output logic signed [31:0]         o_end,

    input  wire logic                  i_load_en,     // write one entry of each memory
    input  wire logic [ADDR_WIDTH-1:0] i_load_addr,
    input  wire logic [31:0]           i_load_feature,
    input  wire logic [31:0]           i_load_weight,
    input  wire logic [31:0]           i_load_hist,
    input  wire logic [ADDR_WIDTH-1:0] i_host_read_addr,
    output logic      [31:0]           o_host_read_hist  // one cycle after its address
);
    logic [ADDR_WIDTH-1:0] sample_addr, hist_read_addr, hist_write_addr;
    logic [31:0] feature, weight, hist_read_data, hist_write_data;
    logic hist_write_en;

    histogram_core #(.SAMPLE_COUNT(SAMPLE_COUNT), .HAZARD(HAZARD)) core (
        .i_clk, .i_rst, .i_start, .i_n, .o_busy, .o_done, .o_end,
        .o_sample_addr(sample_addr), .i_feature(feature), .i_weight(weight),
        .o_hist_read_addr(hist_read_addr), .i_hist_read_data(hist_read_data),
        .o_hist_write_en(hist_write_en), .o_hist_write_addr(hist_write_addr),
        .o_hist_write_data(hist_write_data)
    );

    sync_ram #(.DEPTH(SAMPLE_COUNT)) feature_ram (
        .i_clk, .i_read_addr(sample_addr), .o_read_data(feature),
        .i_write_en(i_load_en && !o_busy), .i_write_addr(i_load_addr), .i_write_data(i_load_feature)
    );
    sync_ram #(.DEPTH(SAMPLE_COUNT)) weight_ram (
        .i_clk, .i_read_addr(sample_addr), .o_read_data(weight),
        .i_write_en(i_load_en && !o_busy), .i_write_addr(i_load_addr), .i_write_data(i_load_weight)
    );
    sync_ram #(.DEPTH(SAMPLE_COUNT)) hist_ram (
        .i_clk,
        .i_read_addr(o_busy ? hist_read_addr : i_host_read_addr), .o_read_data(hist_read_data),
        .i_write_en(o_busy ? hist_write_en : i_load_en),
        .i_write_addr(o_busy ? hist_write_addr : i_load_addr),
        .i_write_data(o_busy ? hist_write_data : i_load_hist)
    );
    assign o_host_read_hist = hist_read_data;
endmodule

`default_nettype wire
