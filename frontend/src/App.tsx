export function App() {
  return (
    <main className="app-loading">
      <h1>Quorvatel</h1>
    </main>
  );
}
