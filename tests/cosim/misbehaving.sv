// The project's circuit with one rule of the kernel interface broken on purpose, chosen at run
// time with +fault=K, so that one build shows every protocol check of the harness:
//   1 done held for two cycles        2 done in the first idle cycle after reset
//   3 a hist read in the cycle after done
//   4 a hist write outside the memory 5 never done (a hang)
`default_nettype none

module misbehaving #(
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
    int fault;
    initial begin
        if (!$value$plusargs("fault=%d", fault)) fault = 0;
    end

    logic done, hist_read_en, hist_write_en;
    logic [ADDR_WIDTH-1:0] hist_write_addr;
    logic done_before, just_reset;

    histogram_core #(.SAMPLE_COUNT(SAMPLE_COUNT)) core (
        .i_clk, .i_rst, .i_start, .i_n, .o_done(done), .o_end,
        .o_feature_read_en, .o_feature_read_addr, .i_feature_read_data,
        .o_feature_write_en, .o_feature_write_addr, .o_feature_write_data,
        .o_weight_read_en, .o_weight_read_addr, .i_weight_read_data,
        .o_weight_write_en, .o_weight_write_addr, .o_weight_write_data,
        .o_hist_read_en(hist_read_en), .o_hist_read_addr, .i_hist_read_data,
        .o_hist_write_en(hist_write_en), .o_hist_write_addr(hist_write_addr), .o_hist_write_data
    );

    always_ff @(posedge i_clk) begin
        done_before <= !i_rst && done;
        just_reset <= i_rst;
    end

    assign o_done = fault == 5 ? 1'b0
                  : done || fault == 1 && done_before || fault == 2 && just_reset;
    assign o_hist_read_en = hist_read_en || fault == 3 && done_before;
    assign o_hist_write_en = hist_write_en;
    assign o_hist_write_addr = fault == 4 && hist_write_en ? ADDR_WIDTH'(SAMPLE_COUNT) : hist_write_addr;
endmodule

`default_nettype wire
