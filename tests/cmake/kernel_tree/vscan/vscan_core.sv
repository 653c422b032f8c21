// The vscan kernel as a circuit, to the kernel interface, for any memory read latency of 1 or
// more: a first pass reads each step and writes the running sum into the scratch memory partial,
// keeping the largest and the smallest; a second pass reads partial back and sums it. At done,
// o_spread is the largest minus the smallest, cut to 16 bits, and o_mean the sum over LENGTH as a
// double (the simulator's own real arithmetic, through $itor and $realtobits: a model for
// simulation, not for synthesis). One element a cycle in each pass.
//
// FAULT 1 drives o_spread one more than it is.
`default_nettype none

module vscan_core #(
    parameter int LENGTH = 8,
    parameter int READ_LATENCY = 1,
    parameter int FAULT = 0,
    localparam int ADDR_WIDTH = LENGTH > 1 ? $clog2(LENGTH) : 1
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    output logic                       o_done,
    output logic      [63:0]           o_mean,
    output logic      [15:0]           o_spread,

    output logic                       o_steps_read_en,
    output logic      [ADDR_WIDTH-1:0] o_steps_read_addr,
    input  wire logic [15:0]           i_steps_read_data,
    output logic                       o_steps_write_en,
    output logic      [ADDR_WIDTH-1:0] o_steps_write_addr,
    output logic      [15:0]           o_steps_write_data,

    output logic                       o_partial_read_en,
    output logic      [ADDR_WIDTH-1:0] o_partial_read_addr,
    input  wire logic [63:0]           i_partial_read_data,
    output logic                       o_partial_write_en,
    output logic      [ADDR_WIDTH-1:0] o_partial_write_addr,
    output logic      [63:0]           o_partial_write_data
);
    localparam logic [1:0] IDLE = 2'd0, SCAN = 2'd1, SUM = 2'd2;
    logic [1:0]              phase;
    logic [ADDR_WIDTH:0]     next_index;                 // the next element to read, 0..LENGTH
    logic [READ_LATENCY-1:0] in_flight;                  // entry k: a read k + 1 cycles ago
    logic [ADDR_WIDTH-1:0]   flight_index [READ_LATENCY];  // and its element
    logic signed [63:0]      running, highest, lowest, total;

    wire issue = phase != IDLE && next_index < (ADDR_WIDTH + 1)'(LENGTH);
    wire arrives = in_flight[READ_LATENCY-1];
    wire drained = !issue && in_flight == '0;
    wire signed [63:0] scanned = running + {{48{i_steps_read_data[15]}}, i_steps_read_data};

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            phase <= IDLE;
            next_index <= '0;
            in_flight <= '0;
        end else begin
            if (i_start) begin
                phase <= SCAN;
                next_index <= '0;
                running <= '0;
                total <= '0;
                highest <= 64'sh8000_0000_0000_0000;
                lowest <= 64'sh7fff_ffff_ffff_ffff;
            end else if (phase == SCAN && drained) begin
                phase <= SUM;
                next_index <= '0;
            end else if (o_done) begin
                phase <= IDLE;
            end else if (issue) begin
                next_index <= next_index + 1'b1;
            end
            in_flight <= READ_LATENCY'({in_flight, issue});
            if (arrives && phase == SCAN) begin
                running <= scanned;
                if (scanned > highest) highest <= scanned;
                if (scanned < lowest) lowest <= scanned;
            end
            if (arrives && phase == SUM) total <= total + i_partial_read_data;
        end
        flight_index[0] <= next_index[ADDR_WIDTH-1:0];
        for (int k = 1; k < READ_LATENCY; k++) flight_index[k] <= flight_index[k-1];
    end

    assign o_done = phase == SUM && drained;
    assign o_spread = 16'(highest - lowest) + (FAULT == 1 ? 16'd1 : 16'd0);
    assign o_mean = $realtobits($itor(total) / $itor(LENGTH));

    assign o_steps_read_en = issue && phase == SCAN;
    assign o_steps_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_partial_read_en = issue && phase == SUM;
    assign o_partial_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_partial_write_en = arrives && phase == SCAN;
    assign o_partial_write_addr = flight_index[READ_LATENCY-1];
    assign o_partial_write_data = scanned;

    assign o_steps_write_en = 1'b0;
    assign o_steps_write_addr = '0;
    assign o_steps_write_data = '0;
endmodule
